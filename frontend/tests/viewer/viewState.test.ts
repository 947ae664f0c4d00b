import { describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import { assetViewStates } from '../../src/shell/stores';
import { defaultViewState, deleteViewState, getAssetViewState, resolveViewState, updateViewState, withViewState } from '../../src/viewer/viewState';

describe('view state', () => {
  it('takes pma from the record, true when the record has none', () => {
    expect(defaultViewState('a', { defaultPMA: false }).pma).toBe(false);
    expect(defaultViewState('a', { defaultPMA: true }).pma).toBe(true);
    expect(defaultViewState('a', {}).pma).toBe(true);
    expect(defaultViewState('a', null)).toEqual({
      id: 'a', pma: true, camX: 0, camY: 0, zoom: 1, currentSkin: 'default', slotVisibility: {}, tracks: {}, mixerTracks: [],
    });
  });

  it.each([
    ['3.8.99', 'spineboy-pma.atlas', false, true],
    ['3.8.99', 'coin_PMA.atlas', false, true],
    ['3.8.99', 'spineboy.atlas', false, false],
    ['3.8.99', 'pmaboy.atlas', false, false],
    ['4.0.64', 'spineboy-pma.atlas', false, false],
    ['4.1.23', 'spineboy.atlas', true, true],
  ])('a %s skeleton with atlas %s (declared pma %s) starts with pma %s', (version, name, declared, pma) => {
    const atlasFile = { name, path: '/x/' + name, url: '' };
    expect(defaultViewState('a', { version, atlasFile, defaultPMA: declared }).pma).toBe(pma);
  });

  it('stores the defaults on a first showing only', () => {
    const first = resolveViewState({}, 'hero', { defaultPMA: false });
    expect(first.map).toEqual({ hero: first.state });
    const again = resolveViewState(first.map!, 'hero', { defaultPMA: true });
    expect(again.map).toBeNull();
    expect(again.state.pma).toBe(false);
  });

  it('overlays stored fields and reads missing collections as empty without repairing the map', () => {
    const stored = { id: 'hero', pma: false, camX: 5, zoom: 2, tracks: null, slotVisibility: undefined } as never;
    const map = { hero: stored };
    const { state, map: next } = resolveViewState(map, 'hero', { defaultPMA: true });
    expect(state).toMatchObject({ pma: false, camX: 5, camY: 0, zoom: 2, currentSkin: 'default', tracks: {}, slotVisibility: {}, mixerTracks: [] });
    expect(next).toBeNull();
    expect(map.hero).toBe(stored);
  });

  it('replaces the record and the map on every write, changing only the given fields', () => {
    const map = { hero: defaultViewState('hero', null), other: defaultViewState('other', null) };
    const next = withViewState(map, { id: 'hero' }, () => ({ camX: 3, camY: 4, zoom: 0.5 }));
    expect(next).not.toBe(map);
    expect(next.hero).not.toBe(map.hero);
    expect(next.other).toBe(map.other);
    expect(next.hero).toEqual({ ...map.hero, camX: 3, camY: 4, zoom: 0.5 });
  });

  it('keeps cameras apart per asset and forgets a removed asset', () => {
    assetViewStates.set({});
    getAssetViewState('a', { defaultPMA: false });
    getAssetViewState('b', { defaultPMA: false });
    updateViewState({ id: 'a' }, () => ({ zoom: 3 }));
    expect(getAssetViewState('a', null).zoom).toBe(3);
    expect(getAssetViewState('b', null).zoom).toBe(1);
    deleteViewState('a');
    expect(getAssetViewState('a', { defaultPMA: true })).toEqual(defaultViewState('a', { defaultPMA: true }));
    expect(Object.keys(get(assetViewStates)).sort()).toEqual(['a', 'b']);
  });
});
