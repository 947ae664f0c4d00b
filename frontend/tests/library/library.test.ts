import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { SpineMetadata } from '../../src/bridge/records';
import { SpineCommons } from '../../src/bridge/spineCommons';
import { importDroppedPaths } from '../../src/library/dropImport';
import { clearLibrary, libraryImports, noteImport, recentFolders, recheckLibrary } from '../../src/library/library';
import { assetList } from '../../src/shell/stores';

afterEach(() => {
  vi.restoreAllMocks();
  clearLibrary();
  recentFolders.set([]);
});

// The back end's answer when only these folders are on disk.
function onDisk(...folders: string[]): void {
  vi.spyOn(SpineCommons, 'FoldersPresent').mockImplementation(async (paths) => paths.map((p) => folders.includes(p)));
}

const missingOf = (list: { path: string; missing?: boolean }[]) => Object.fromEntries(list.map((e) => [e.path, !!e.missing]));

describe('the folder check at start', () => {
  it('marks recent folders that are gone after the library was cleared, and present ones not', async () => {
    const [kept, gone] = ['/art/kept', '/art/gone'];
    noteImport(kept, 'folder');
    noteImport(gone, 'tree');
    clearLibrary();
    onDisk(kept);
    await recheckLibrary();
    expect(missingOf(get(recentFolders))).toEqual({ [kept]: false, [gone]: true });
  });

  it('a dropped file is noted by its folder, which the check finds present', async () => {
    const folder = '/art/dropped';
    const file = `${folder}/hero.json`;
    const record = { id: 'hero', skelFile: { name: 'hero.json', path: file, url: '' } } as SpineMetadata;
    vi.spyOn(SpineCommons, 'ImportDropped').mockResolvedValue([record]);
    vi.spyOn(console, 'log').mockImplementation(() => {});
    await importDroppedPaths([file]);
    assetList.set([]);
    onDisk(folder);
    await recheckLibrary();
    expect(get(libraryImports).map((e) => [e.path, e.how, !!e.missing])).toEqual([[folder, 'drop', false]]);
  });

  it('leaves the lists alone when the check finds them as they were, and replaces only a record that changed', async () => {
    const record = (id: string, extra: Partial<SpineMetadata> = {}) =>
      ({ id, version: '4.1.17', skelFile: { name: `${id}.json`, path: `/art/${id}.json`, url: '' }, pngFiles: [{ name: 'p.png', path: '/art/p.png', url: '' }], ...extra }) as SpineMetadata;
    // As restored from the library file: added when, and a copy of what the back end sends.
    const listed = [record('coin', { addedAt: 1 }), record('hero', { addedAt: 2 })];
    assetList.set(listed);
    noteImport('/art', 'folder');
    onDisk('/art');
    const fresh = vi.spyOn(SpineCommons, 'RefreshAssets').mockImplementation(async () => [record('coin'), record('hero')]);
    const changes = { list: 0, imports: 0, recent: 0 };
    const offs = [assetList.subscribe(() => changes.list++), libraryImports.subscribe(() => changes.imports++), recentFolders.subscribe(() => changes.recent++)];
    await recheckLibrary();
    expect(changes).toEqual({ list: 1, imports: 1, recent: 1 });
    expect(get(assetList)).toBe(listed);
    // The hero's atlas appeared beside it: that record alone is new.
    fresh.mockImplementation(async () => [record('coin'), record('hero', { atlasFile: { name: 'hero.atlas', path: '/art/hero.atlas', url: '' } } as Partial<SpineMetadata>)]);
    await recheckLibrary();
    expect(changes.list).toBe(2);
    const [coin, hero] = get(assetList);
    expect(coin).toBe(listed[0]);
    expect(hero).toMatchObject({ id: 'hero', addedAt: 2, atlasFile: { path: '/art/hero.atlas' } });
    offs.forEach((off) => off());
  });
});
