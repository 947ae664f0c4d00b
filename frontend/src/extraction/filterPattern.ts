// The name filter built from simple rules: each rule is a target text with
// optional runs of digits after it, matched anywhere ("contains") or at the
// start ("starts"); the rules are alternatives of one regular expression.

export type SearchMode = 'contains' | 'starts';

export interface DigitGroup {
  // Bound to number fields: an emptied field gives null, typing may give
  // anything; see digitRange for what reaches the pattern.
  min: number | null;
  max: number | null;
}

export interface FilterRule {
  id: number;
  text: string;
  digitGroups: DigitGroup[];
  searchMode: SearchMode;
}

// Row keys from a counter, so two rules made in the same instant never share one.
let nextRuleId = 1;

export function newRule(): FilterRule {
  return { id: nextRuleId++, text: '', digitGroups: [], searchMode: 'contains' };
}

export function newDigitGroup(): DigitGroup {
  return { min: 0, max: 9 };
}

// A backslash before each character that means something in a pattern.
export function escapePatternText(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function digit(value: number | null, fallback: number): number {
  if (value === null || value === undefined || !Number.isFinite(Number(value))) return fallback;
  return Math.min(9, Math.max(0, Math.trunc(Number(value))));
}

// An emptied field stands for its widest end (0 or 9), others are held to
// 0..9, and a reversed pair is put in order: "[7-2]" would be an invalid
// class that makes the tool reject the whole filter.
export function digitRange(group: DigitGroup): [number, number] {
  const lo = digit(group.min, 0);
  const hi = digit(group.max, 9);
  return lo <= hi ? [lo, hi] : [hi, lo];
}

function rulePattern(rule: FilterRule): string {
  let body = escapePatternText(rule.text);
  for (const group of rule.digitGroups) {
    const [lo, hi] = digitRange(group);
    body += `[${lo}-${hi}]+`;
  }
  return rule.searchMode === 'starts' ? `${body}.*` : `.*${body}.*`;
}

export function buildFilterPattern(rules: FilterRule[]): string {
  const kept = rules.filter((r) => r.text.trim() !== '' || r.digitGroups.length > 0);
  const joined = kept.map(rulePattern).join('|');
  // Parentheses follow the number of rows, kept or not, so an empty second
  // row still wraps the first.
  return rules.length > 1 ? `(${joined})` : joined;
}
