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
});
