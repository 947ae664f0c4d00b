import { describe, expect, it } from 'vitest';
import { releaseStage } from '../../src/dialogs/releaseStage';
import {
  CHANGELOG,
  NO_SUMMARY,
  parseArchiveSections,
  parseHomeChangelog,
  prepareArchiveBody,
} from '../../src/dialogs/changelog';

const SAMPLE = [
  '# 2026.02/v1.0.1',
  '',
  '### SUMMARY',
  'First line with **bold** and `code`.',
  'Second line.',
  '',
  '### CHANGES',
  '- item',
  '',
  '---',
  '',
  '# 2026.02/v1.0.0-a',
  '',
  '### HIGHLIGHTS',
  'Alpha.',
  '---',
  '',
  '# 2025/12/v0.9/v0.9.1',
  '',
  '### CHANGES',
  '1. numbered',
  '  - nested',
  '',
  '---',
  'no heading in this piece',
].join('\n');

describe('parseHomeChangelog', () => {
  it('reads date, version and summary of every release', () => {
    expect(parseHomeChangelog(SAMPLE)).toEqual([
      { date: '2026.02', v: 'v1.0.1', task: 'First line with bold and code.\nSecond line.' },
      { date: '2026.02', v: 'v1.0.0-a', task: 'Alpha.' },
      { date: '2025/12/v0.9', v: 'v0.9.1', task: NO_SUMMARY },
    ]);
  });

  it('finds a summary for the releases of the built-in changelog', () => {
    const entries = parseHomeChangelog(CHANGELOG);
    expect(entries[0]).toMatchObject({ v: 'v1.0.3' });
    expect(entries[0].task).not.toBe(NO_SUMMARY);
    expect(entries.map((e) => e.v)).toContain('v1.0.0-a');
  });
});

describe('parseArchiveSections', () => {
  it('makes one section per release with ids of letters and digits', () => {
    const sections = parseArchiveSections(SAMPLE);
    expect(sections.map((s) => [s.id, s.label, s.sublabel])).toEqual([
      ['v101', 'v1.0.1', '2026.02'],
      ['v100a', 'v1.0.0-a', '2026.02'],
      ['v091', 'v0.9.1', '2025/12/v0.9'],
    ]);
    expect(sections[0].html).not.toContain('v1.0.1');
    expect(sections[0].html).toContain('<h3>SUMMARY</h3>');
    expect(sections[0].html).toContain('<div class="hr-spacer"></div>');
    // A nested bullet is a list inside its item, not a block of code.
    expect(sections[2].html).toContain('<ul><li>numbered<ul><li>nested</li></ul></li></ul>');
    expect(sections[2].html).not.toContain('poetry');
  });

  it('prepares bodies line by line', () => {
    expect(prepareArchiveBody('a\n---\n3. third\n\t- tab\n  - two')).toBe(
      'a\n<div class="hr-spacer"></div>\n- third\n    - tab\n        - two',
    );
  });
});

describe('release stage', () => {
  it.each([
    ['1.0.3-alpha', 'ALPHA'],
    ['1.0.3-ALPHA', 'ALPHA'],
    ['2.1.0-beta.2', 'BETA'],
    ['2.1.0-rc.1+build.5', 'RC'],
    ['1.0.3', 'STABLE'],
    ['1.0.3+build.5', 'STABLE'],
  ])('%s is %s', (semVer, stage) => {
    expect(releaseStage(semVer)).toBe(stage);
  });
});
