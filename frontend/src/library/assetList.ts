// The asset list's rules: status colour, name filter, stepping and the
// neighbour that takes over when the active record is removed.
import type { SpineMetadata } from '../bridge/records';
import { assetProblem } from '../viewer/loadProblems';
import { fileNameOf } from '../viewer/assetFiles';

type StatusFields = Pick<SpineMetadata, 'isRemote' | 'missingPng' | 'hasAtlas' | 'hasSkel'>;

export const STATUS_REMOTE = '#00a2ff';
export const STATUS_MISSING = '#ff4d4d';
export const STATUS_INCOMPLETE = '#ffbb33';
export const STATUS_OK = '#00ff96';

export function hasMissingPages(record: Pick<SpineMetadata, 'missingPng'>): boolean {
  return (record.missingPng?.length ?? 0) > 0;
}

export function assetStatusColour(record: StatusFields): string {
  if (record.isRemote) return STATUS_REMOTE;
  if (hasMissingPages(record)) return STATUS_MISSING;
  if (!record.hasAtlas || !record.hasSkel) return STATUS_INCOMPLETE;
  return STATUS_OK;
}

// A row's dot and its "!" mark: any reason the asset cannot be shown (known
// from the record, or from its last failed showing) makes the dot red and
// puts up the mark, titled with the same words as the canvas notice.
export function assetMark(record: StatusFields & Parameters<typeof assetProblem>[0], failure?: string | null): { colour: string; problem: string | null } {
  const problem = failure ?? assetProblem(record);
  return { colour: problem ? STATUS_MISSING : assetStatusColour(record), problem };
}

export function filterAssets<T extends { id: string }>(records: readonly T[], search: string): T[] {
  const needle = search.toLowerCase();
  return needle ? records.filter((r) => r.id.toLowerCase().includes(needle)) : [...records];
}

function activeIndex(records: readonly { id: string }[], activeId: string | null | undefined): number {
  return activeId == null ? -1 : records.findIndex((r) => r.id === activeId);
}

// Whole-list order, wrapping at both ends; null for an empty list.
export function nextAsset<T extends { id: string }>(records: readonly T[], activeId: string | null | undefined): T | null {
  const n = records.length;
  if (n === 0) return null;
  return records[(activeIndex(records, activeId) + 1) % n];
}

export function previousAsset<T extends { id: string }>(records: readonly T[], activeId: string | null | undefined): T | null {
  const n = records.length;
  if (n === 0) return null;
  return records[(activeIndex(records, activeId) - 1 + n) % n];
}

// The record after the removed one, or the one before it when it was last.
export function neighbourOf<T extends { id: string }>(records: readonly T[], id: string): T | null {
  if (records.length <= 1) return null;
  const i = records.findIndex((r) => r.id === id);
  if (i < 0) return null;
  return records[i + 1] ?? records[i - 1] ?? null;
}

type Listed = Pick<SpineMetadata, 'id' | 'version'> & { skelFile?: { path?: string } | null; cacheId?: string };

function foldersOf(path: string): string[] {
  const parts = path.split(/[\\/]+/).filter(Boolean);
  parts.pop();
  return parts.reverse();
}

function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

// Suffixes that tell a record from the one holding the plain name, nearest
// first: a folder where its path parts from that one's, its file type, its
// Spine version.
function suffixesFor(record: Listed, plain: Listed): string[] {
  const path = record.skelFile?.path ?? '';
  const other = plain.skelFile?.path ?? '';
  const theirs = foldersOf(other);
  const out = foldersOf(path).filter((name, i) => theirs[i] !== name);
  const ext = extensionOf(path);
  if (ext && ext !== extensionOf(other)) out.push(ext);
  if (record.version && record.version !== plain.version) out.push(record.version);
  return out;
}

// Whether `next` holds every record of `prev`, in place, and maybe more after
// them: a list that only grew. Work done for `prev` then carries over.
export function extendsList(prev: readonly unknown[], next: readonly unknown[]): boolean {
  if (next.length < prev.length) return false;
  for (let i = prev.length - 1; i >= 0; i--) if (next[i] !== prev[i]) return false;
  return true;
}

// The listed records by skeleton file (the first of each) and by id, kept for
// the last list seen and brought up to date when it only grew: a scan's
// batches are admitted without reading the whole list again.
interface ListIndex<T> {
  list: readonly T[];
  byPath: Map<string, T>;
  byId: Map<string, T>;
}

let lastIndex: ListIndex<Listed> | null = null;

function indexOf<T extends Listed>(listed: readonly T[]): ListIndex<T> {
  let index = lastIndex as ListIndex<T> | null;
  let from = 0;
  if (index && extendsList(index.list, listed)) {
    from = index.list.length;
  } else {
    index = { list: listed, byPath: new Map(), byId: new Map() };
  }
  for (let i = from; i < listed.length; i++) {
    const r = listed[i];
    index.byId.set(r.id, r);
    const path = r.skelFile?.path;
    if (path && !index.byPath.has(path)) index.byPath.set(path, r);
  }
  index.list = listed;
  lastIndex = index as ListIndex<Listed>;
  return index;
}

// Records to append for an import, each under an id no listed record holds,
// and the listed record of the first one that was already there (a repeated
// import activates it instead of adding it again). The first record of a
// name keeps the plain name; later ones get "name (suffix)".
export function admitAssets<T extends Listed>(listed: readonly T[], incoming: readonly T[] | null | undefined): { added: T[]; existing: T | null } {
  const index = indexOf(listed);
  // This import's own records, looked up before the listed ones.
  const newPaths = new Map<string, T>();
  const newIds = new Map<string, T>();
  const byPath = (path: string) => newPaths.get(path) ?? index.byPath.get(path);
  const byId = (id: string) => newIds.get(id) ?? index.byId.get(id);
  const added: T[] = [];
  let existing: T | null = null;
  for (const record of incoming ?? []) {
    const path = record.skelFile?.path;
    const same = path ? byPath(path) : undefined;
    if (same) {
      existing ??= same;
      continue;
    }
    let id = record.id;
    const plain = byId(id);
    if (plain) {
      id = suffixesFor(record, plain).map((s) => `${record.id} (${s})`).find((c) => !byId(c)) ?? '';
      for (let n = 2; !id; n++) if (!byId(`${record.id} (${n})`)) id = `${record.id} (${n})`;
    }
    const admitted = id === record.id ? record : { ...record, id, cacheId: record.cacheId ?? record.id };
    newIds.set(id, admitted);
    if (path) newPaths.set(path, admitted);
    added.push(admitted);
  }
  return { added, existing };
}
