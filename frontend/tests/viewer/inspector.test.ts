import { describe, expect, it } from 'vitest';
import { groupSlots, matchesQuery, nextIndex, pickKeepsQuery, previousIndex, sortSlotRows } from '../../src/viewer/inspector';

const rows = (names: string[]) => names.map((name) => ({ name, visible: true }));

describe('slot groups', () => {
  it('groups by the part before "_" or by the first character, upper-cased', () => {
    const groups = groupSlots(sortSlotRows(rows(['body_glow', 'arm_R', 'Body', 'arm_L'])));
    expect(groups.map((g) => [g.key, g.rows.map((r) => r.name)])).toEqual([
      ['ARM', ['arm_L', 'arm_R']],
      ['B', ['Body']],
      ['BODY', ['body_glow']],
    ]);
  });

  it.each([
    [15, [['LEG', 15]]],
    [16, [['LEG-1', 15], ['LEG-2', 1]]],
    [32, [['LEG-1', 15], ['LEG-2', 15], ['LEG-3', 2]]],
  ])('cuts a group of %d rows into pieces of 15', (count, expected) => {
    const names = Array.from({ length: count }, (_, i) => `leg_${String(i).padStart(2, '0')}`);
    expect(groupSlots(rows(names)).map((g) => [g.key, g.rows.length])).toEqual(expected);
  });
});

describe('search', () => {
  const names = ['head', 'arm_L', 'leg', 'Headband'];
  it.each([
    ['', names],
    ['head || arm', ['head', 'arm_L', 'Headband']],
    ['  LEG ', ['leg']],
    ['||', []],
    ['   ', []],
    ['|| hand', []],
  ])('query %j', (query, expected) => {
    expect(names.filter((n) => matchesQuery(n, query))).toEqual(expected);
  });

  it('keeps the query for a pick only when the name contains a piece (empty pieces count)', () => {
    expect(pickKeepsQuery('arm', 'leg')).toBe(false);
    expect(pickKeepsQuery('arm', 'leg || AR')).toBe(true);
    expect(pickKeepsQuery('arm', 'leg ||')).toBe(true);
  });
});

describe('stepping through animations', () => {
  it('wraps at both ends and starts at the edge without a current one', () => {
    expect(nextIndex(3, 2)).toBe(0);
    expect(nextIndex(3, -1)).toBe(0);
    expect(previousIndex(3, 0)).toBe(2);
    expect(previousIndex(3, -1)).toBe(2);
    expect(nextIndex(0, -1)).toBe(-1);
  });
});
