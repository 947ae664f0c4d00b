// What the library remembers beyond its records: where assets were imported
// from (and how), the recent folders of the import panel, and the check at
// start that marks records whose files are gone.
import { get, writable } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';
import { SpineCommons } from '../bridge/spineCommons';
import { EventsOn } from '../bridge/runtime';
import { activeAsset, assetList, assetViewStates } from '../shell/stores';
import { lastSeparator } from '../viewer/assetFiles';

export type ImportHow = 'folder' | 'tree' | 'drop' | 'cache' | 'remote';

export interface LibraryImport {
  path: string;
  how: ImportHow;
  // ms since 1970
  at: number;
  // Set by the check at start when the path is no folder any more.
  missing?: boolean;
}

export const RECENT_FOLDERS = 10;

export const libraryImports = writable<LibraryImport[]>([]);
// Folders imported one by one or as trees, newest first.
export const recentFolders = writable<LibraryImport[]>([]);

// The import of path goes to the front of the list; the same path is listed once.
export function withImport(list: readonly LibraryImport[], entry: LibraryImport, cap = Infinity): LibraryImport[] {
  return [entry, ...list.filter((e) => e.path !== entry.path)].slice(0, cap);
}

export function noteImport(path: string, how: ImportHow, at = Date.now()): void {
  if (!path) return;
  const entry = { path, how, at };
  libraryImports.update((list) => withImport(list, entry));
  if (how === 'folder' || how === 'tree') recentFolders.update((list) => withImport(list, entry, RECENT_FOLDERS));
}

export function folderOf(path: string | undefined | null): string {
  const p = path ?? '';
  const cut = lastSeparator(p);
  return cut > 0 ? p.slice(0, cut) : '';
}

// Whether two records (plain data, as the back end sends them) hold the same.
function sameData(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && sameData((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

// A record as it is now on disk, keeping what the list gave it: its id, its
// remote origin and when it was added. The kept record itself when nothing
// changed.
export function refreshedRecord(kept: SpineMetadata, fresh: SpineMetadata | null): SpineMetadata {
  if (!fresh) return kept.missing ? kept : { ...kept, missing: true };
  const { id, cacheId, isRemote, sourceName, sourceUrl, addedAt } = kept;
  const out: SpineMetadata = { ...fresh, id, isRemote, sourceName, sourceUrl };
  if (cacheId !== undefined) out.cacheId = cacheId;
  if (addedAt !== undefined) out.addedAt = addedAt;
  for (const key of Object.keys(out) as (keyof SpineMetadata)[]) if (out[key] === undefined) delete out[key];
  return sameData(out, kept) ? kept : out;
}

// Asks the back end for every listed skeleton file and folder: records of
// files that are gone are marked missing (never dropped), the others take
// what their folders hold now. Lists the check leaves as they were are not
// touched: a changed list is saved whole, thousands of records at each start.
export async function recheckLibrary(): Promise<void> {
  const listed = get(assetList);
  const paths = listed.map((r) => r.skelFile?.path ?? '');
  // Both lists are marked, and either may hold folders the other does not
  // (clearing the library empties the imports, not the recent folders).
  const folders = [...new Set([...get(libraryImports), ...get(recentFolders)].map((e) => e.path))];
  const [fresh, present] = await Promise.all([
    paths.length ? SpineCommons.RefreshAssets(paths) : Promise.resolve([]),
    folders.length ? SpineCommons.FoldersPresent(folders) : Promise.resolve([]),
  ]);
  const byPath = new Map<string, SpineMetadata | null>();
  paths.forEach((p, i) => p && byPath.set(p, fresh[i] ?? null));
  // The list may have changed meanwhile: records are matched by file.
  const now = get(assetList);
  const next = now.map((r) => {
    const p = r.skelFile?.path ?? '';
    return byPath.has(p) ? refreshedRecord(r, byPath.get(p)!) : r;
  });
  if (next.some((r, i) => r !== now[i])) {
    assetList.set(next);
    const active = get(activeAsset);
    if (active) activeAsset.set(next.find((r) => r.id === active.id) ?? active);
  }
  const gone = new Set(folders.filter((_, i) => present[i] === false));
  const mark = (store: typeof libraryImports) => {
    const list = get(store);
    if (list.some((e) => !!e.missing !== gone.has(e.path))) store.set(list.map((e) => ({ ...e, missing: gone.has(e.path) })));
  };
  mark(libraryImports);
  mark(recentFolders);
}

// Empties the list; the background and the recent folders stay.
export function clearLibrary(): void {
  activeAsset.set(null);
  assetList.set([]);
  assetViewStates.set({});
  libraryImports.set([]);
}

let following = false;

// Every scan names its root and how it was started; the first report of a
// root records the import.
export function followScanImports(): void {
  if (following) return;
  following = true;
  const seen = new Set<string>();
  EventsOn('scan_progress', (data) => {
    const p = data as { root?: string; how?: ImportHow; done?: boolean };
    if (!p.root) return;
    if (p.done) {
      seen.delete(p.root);
      return;
    }
    if (seen.has(p.root)) return;
    seen.add(p.root);
    noteImport(p.root, p.how ?? 'tree');
  });
}
