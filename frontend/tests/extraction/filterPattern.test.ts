import { describe, expect, it } from 'vitest';
import { buildFilterPattern, escapePatternText, newRule, type DigitGroup, type FilterRule } from '../../src/extraction/filterPattern';

function rule(text: string, groups: DigitGroup[] = [], searchMode: 'contains' | 'starts' = 'contains'): FilterRule {
  return { ...newRule(), text, digitGroups: groups, searchMode };
}
const d09 = { min: 0, max: 9 };

describe('buildFilterPattern', () => {
  it.each([
    ['one rule, one group, contains', [rule('hero', [d09])], '.*hero[0-9]+.*'],
    ['one rule, one group, starts', [rule('hero', [d09], 'starts')], 'hero[0-9]+.*'],
    ['special characters escaped', [rule('a.b(c)')], '.*a\\.b\\(c\\).*'],
    ['every special character', [rule('.*+?^${}()|[]\\')], '.*\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\.*'],
    ['several groups in order', [rule('id_', [d09, { min: 1, max: 3 }])], '.*id_[0-9]+[1-3]+.*'],
    ['two rules joined in parentheses', [rule('hero'), rule('boss', [], 'starts')], '(.*hero.*|boss.*)'],
    ['empty second rule still wraps the first', [rule('hero', [d09]), rule('')], '(.*hero[0-9]+.*)'],
    ['no kept rule among two', [rule(''), rule('   ')], '()'],
    ['no kept rule alone', [rule('')], ''],
    ['only blanks: nothing', [rule('  ')], ''],
    ['blanks with a group: blanks kept untrimmed', [rule('  ', [d09])], '.*  [0-9]+.*'],
    ['text kept as typed', [rule(' a ')], '.* a .*'],
  ])('%s', (_name, rules, want) => {
    expect(buildFilterPattern(rules)).toBe(want);
  });

  it('emptied, out-of-range and reversed digit fields stay a valid class', () => {
    expect(buildFilterPattern([rule('x', [{ min: null, max: null }])])).toBe('.*x[0-9]+.*');
    expect(buildFilterPattern([rule('x', [{ min: -3, max: 42 }])])).toBe('.*x[0-9]+.*');
    expect(buildFilterPattern([rule('x', [{ min: 7, max: 2 }])])).toBe('.*x[2-7]+.*');
  });

  it('escaped text matches itself literally', () => {
    const text = 'v1.2 (final) [a|b] $5^2 * c+d? {x} \\y';
    expect(new RegExp(`^${escapePatternText(text)}$`).test(text)).toBe(true);
  });

  it('new rules never share an id', () => {
    const ids = new Set(Array.from({ length: 50 }, () => newRule().id));
    expect(ids.size).toBe(50);
  });
});
