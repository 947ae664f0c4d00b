import { describe, expect, it } from 'vitest';
import { admitAssets, assetMark, assetStatusColour, filterAssets, neighbourOf, nextAsset, previousAsset } from '../../src/library/assetList';

const base = { isRemote: false, missingPng: null, hasAtlas: true, hasSkel: true };

describe('asset list', () => {
  it.each([
    ['complete local', base, '#00ff96'],
    ['missing pages', { ...base, missingPng: ['a.png'] }, '#ff4d4d'],
    ['empty missing list', { ...base, missingPng: [] }, '#00ff96'],
    ['no atlas', { ...base, hasAtlas: false }, '#ffbb33'],
    ['no skeleton', { ...base, hasSkel: false }, '#ffbb33'],
    ['remote with missing pages', { ...base, isRemote: true, missingPng: ['a.png'] }, '#00a2ff'],
  ])('%s', (_label, record, colour) => {
    expect(assetStatusColour(record)).toBe(colour);
  });

  // Whatever keeps an asset from showing turns the dot red and puts up the
  // mark, in the words of the canvas notice.
  const named = { ...base, id: 'hero', skelFile: { name: 'hero.json' }, atlasFile: { name: 'hero.atlas' } };
  it.each([
    ['complete', named, null, '#00ff96', null],
    ['remote', { ...named, isRemote: true }, null, '#00a2ff', null],
    ['missing page', { ...named, missingPng: ['a.png'] }, null, '#ff4d4d', 'Page image a.png is missing beside hero.atlas — put it there and re-import'],
    ['remote missing page', { ...named, isRemote: true, missingPng: ['a.png'] }, null, '#ff4d4d', 'Page image a.png is missing beside hero.atlas — put it there and re-import'],
    ['no atlas', { ...named, hasAtlas: false }, null, '#ff4d4d', 'No atlas file for hero.json — put its .atlas file and page images beside it and re-import'],
    ['no skeleton', { ...named, hasSkel: false }, null, '#ff4d4d', 'No skeleton file for hero.atlas — put its .json or .skel file beside it and re-import'],
    ['failed showing', named, 'Spine version not supported: 5.0 — …', '#ff4d4d', 'Spine version not supported: 5.0 — …'],
  ])('marks a row: %s', (_label, record, failure, colour, problem) => {
    expect(assetMark(record, failure)).toEqual({ colour, problem });
  });

  const list = ['hero_a', 'Hero_b', 'villain'].map((id) => ({ id }));

  it('filters by id without regard to case', () => {
    expect(filterAssets(list, 'HERO').map((r) => r.id)).toEqual(['hero_a', 'Hero_b']);
    expect(filterAssets(list, 'zzz')).toEqual([]);
    expect(filterAssets(list, '')).toEqual(list);
  });

  it('steps through the whole list, wrapping', () => {
    expect(nextAsset(list, 'villain')?.id).toBe('hero_a');
    expect(previousAsset(list, 'hero_a')?.id).toBe('villain');
    expect(nextAsset(list, null)?.id).toBe('hero_a');
    expect(nextAsset([], 'x')).toBeNull();
  });

  it('hands over to the next record, or the previous one at the end', () => {
    expect(neighbourOf(list, 'Hero_b')?.id).toBe('villain');
    expect(neighbourOf(list, 'villain')?.id).toBe('Hero_b');
    expect(neighbourOf([{ id: 'only' }], 'only')).toBeNull();
  });

  describe('ids of imported records', () => {
    const rec = (path: string, version = '4.1.23') => {
      const name = path.split('/').pop()!;
      return { id: name.replace(/\.[^.]*$/, ''), version, skelFile: { path } };
    };
    const ids = (records: { id: string }[]) => records.map((r) => r.id);

    it('lists same-named skeletons of other files under distinct, readable ids', () => {
      const first = admitAssets([], [rec('/ex/3.8/raptor-pro.json', '3.8.99')]);
      const more = admitAssets(first.added, [rec('/ex/4.0/raptor-pro.json', '4.0.64'), rec('/ex/4.1/raptor-pro.json')]);
      expect(ids([...first.added, ...more.added])).toEqual(['raptor-pro', 'raptor-pro (4.0)', 'raptor-pro (4.1)']);
      // The back end still knows them by their own id.
      expect(more.added.map((r) => (r as { cacheId?: string }).cacheId)).toEqual(['raptor-pro', 'raptor-pro']);
    });

    it.each([
      ['the nearest folder that differs', ['/a/3.8/hero/hero.json', '/a/4.0/hero/hero.json'], ['hero', 'hero (4.0)']],
      ['the file type in one folder', ['/a/hero.json', '/a/hero.skel'], ['hero', 'hero (skel)']],
      ['an outer folder', ['/a/x/hero.json', '/b/x/hero.json'], ['hero', 'hero (b)']],
      ['the next folder once the nearest is taken', ['/a/x/hero.json', '/b/y/hero.json', '/c/y/hero.json'], ['hero', 'hero (y)', 'hero (c)']],
      ['a number when nothing else tells them apart', ['/a/hero.json', '/a/hero.JSON', '/a/hero.Json'], ['hero', 'hero (2)', 'hero (3)']],
    ])('tells them apart by %s', (_label, paths, expected) => {
      expect(ids(admitAssets([], paths.map((p) => ({ ...rec(p), id: 'hero' }))).added)).toEqual(expected);
    });

    it('adds nothing for a file already listed and answers the listed record', () => {
      const listed = admitAssets([], [rec('/ex/3.8/raptor-pro.json'), rec('/ex/4.0/raptor-pro.json')]).added;
      const again = admitAssets(listed, [rec('/ex/4.0/raptor-pro.json'), rec('/ex/3.8/raptor-pro.json')]);
      expect(again.added).toEqual([]);
      expect(again.existing).toBe(listed[1]);
    });

    it('keeps thousands of same-named files apart', () => {
      const many = Array.from({ length: 2000 }, (_, i) => rec(`/bulk/${i % 40}/set${Math.floor(i / 40)}/skeleton.json`));
      const added = admitAssets([], many).added;
      expect(new Set(ids(added)).size).toBe(2000);
    });
  });
});
