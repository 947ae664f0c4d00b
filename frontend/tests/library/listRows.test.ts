import { describe, expect, it } from 'vitest';
import type { SpineMetadata } from '../../src/bridge/records';
import { assetNames } from '../../src/library/assetNames';
import { nextAsset, previousAsset } from '../../src/library/assetList';
import { listRows, neighbourShown, shownRecords, type GroupBy, type SortBy } from '../../src/library/listRows';

// Added in this order (addedAt 1..n); names and Spine lines mixed so that
// sorting and grouping both move rows away from the store's order.
const records = (
  [
    ['zeta', '/art/b/zeta.json', '4.2.10'],
    ['alpha', '/art/a/alpha.json', '4.1.23'],
    ['mid', '/art/b/mid.json', '4.1.23'],
    ['beta', '/art/a/beta.json', '4.2.10'],
  ] as const
).map(([id, path, version], i) => ({ id, version, skelFile: { name: `${id}.json`, path }, addedAt: i + 1 }) as unknown as SpineMetadata);

const names = assetNames(records);

describe('stepping through the asset list', () => {
  it.each<[string, { search: string; group: GroupBy; sort: SortBy }, string[]]>([
    ['order added', { search: '', group: 'none', sort: 'added' }, ['zeta', 'alpha', 'mid', 'beta']],
    ['by name', { search: '', group: 'none', sort: 'name' }, ['alpha', 'beta', 'mid', 'zeta']],
    ['by Spine line', { search: '', group: 'line', sort: 'name' }, ['alpha', 'mid', 'beta', 'zeta']],
    ['searched', { search: 'ta', group: 'none', sort: 'name' }, ['beta', 'zeta']],
  ])('follows the rows shown: %s', (_what, opts, order) => {
    const shown = shownRecords(listRows(records, names, opts));
    const walk = (step: typeof nextAsset) => {
      const seen: string[] = [];
      let id = order[0];
      for (let i = 0; i < order.length; i++) seen.push((id = step(shown, id)!.id));
      return seen;
    };
    // Forward from the first row back round to it, and the same backwards.
    expect(walk(nextAsset)).toEqual([...order.slice(1), order[0]]);
    expect(walk(previousAsset)).toEqual([...order].reverse());
  });
});

describe('removing the active asset', () => {
  // The store holds zeta, alpha, mid, beta; each case's rows put others next to it.
  it.each<[string, { search: string; group: GroupBy; sort: SortBy }, string, string | null]>([
    ['by name: the next row', { search: '', group: 'none', sort: 'name' }, 'alpha', 'beta'],
    ['by name, last row: the one above', { search: '', group: 'none', sort: 'name' }, 'zeta', 'mid'],
    ['by Spine line: across the heading', { search: '', group: 'line', sort: 'name' }, 'mid', 'beta'],
    ['searched: only rows shown', { search: 'ta', group: 'none', sort: 'name' }, 'beta', 'zeta'],
    ['searched away: the list order', { search: 'ta', group: 'none', sort: 'name' }, 'alpha', 'mid'],
  ])('hands over to a neighbour on screen: %s', (_what, opts, removed, expected) => {
    expect(neighbourShown(listRows(records, names, opts), records, removed)?.id ?? null).toBe(expected);
  });
});

describe('a list that grows batch by batch', () => {
  // Namesakes arrive in later batches, so rows listed before are renamed
  // (the first two "hero" rows swap places when the third arrives) and must move in the order by name.
  const grown = (
    [
      ['hero', '/art/z/q/hero.json', 5],
      ['coin', '/art/a/coin.json', 5],
      ['zeta', '/art/b/zeta.json', 6],
      ['hero (b)', '/art/r/s/hero.json', 6],
      ['alpha', '/art/c/alpha.json', 6],
      ['hero (c)', '/art/t/q/hero.skel', 7],
      ['coin (b)', '/art/b/coin.json', 7],
      ['apple', '/art/a/apple.json', 7],
    ] as const
  ).map(([id, path, addedAt]) => ({ id, version: '4.2.10', skelFile: { name: path.split('/').pop(), path }, addedAt }) as unknown as SpineMetadata);
  const cuts = [2, 5, 8];

  it.each<SortBy>(['added', 'name'])('is ordered as if listed at once: %s', (sort) => {
    const opts = { search: '', group: 'none' as GroupBy, sort };
    const shown = (list: SpineMetadata[]) => listRows(list, assetNames(list), opts).map((r) => (r.kind === 'asset' ? `${r.name.name}|${r.name.folder}` : r.key));
    const stepwise = cuts.map((n) => shown(grown.slice(0, n)));
    const atOnce = cuts.map((n) => {
      shown([]);
      return shown(grown.slice(0, n));
    });
    expect(stepwise).toEqual(atOnce);
    expect(stepwise[1]).toContain('hero|q');
    expect(atOnce[2]).toEqual(
      sort === 'name'
        ? ['alpha|c', 'apple|a', 'coin|a', 'coin|b', 'hero|s', 'hero|t', 'hero|z', 'zeta|b']
        : ['hero|z', 'coin|a', 'zeta|b', 'hero|s', 'alpha|c', 'hero|t', 'coin|b', 'apple|a'],
    );
  });
});
