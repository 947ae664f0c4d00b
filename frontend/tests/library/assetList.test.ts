import { describe, expect, it } from 'vitest';
import { assetStatusColour, filterAssets, neighbourOf, nextAsset, previousAsset } from '../../src/library/assetList';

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
});
