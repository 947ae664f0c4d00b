// The asset list's rules: status colour, name filter, stepping and the
// neighbour that takes over when the active record is removed.
import type { SpineMetadata } from '../bridge/records';
import { assetProblem } from '../viewer/loadProblems';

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
  const name = path.split(/[\\/]/).pop() ?? '';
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

// Records to append for an import, each under an id no listed record holds,
// and the listed record of the first one that was already there (a repeated
// import activates it instead of adding it again). The first record of a
// name keeps the plain name; later ones get "name (suffix)".
export function admitAssets<T extends Listed>(listed: readonly T[], incoming: readonly T[] | null | undefined): { added: T[]; existing: T | null } {
  const byPath = new Map<string, T>();
  const byId = new Map<string, T>();
  for (const r of listed) {
    byId.set(r.id, r);
    const path = r.skelFile?.path;
    if (path && !byPath.has(path)) byPath.set(path, r);
  }
  const added: T[] = [];
  let existing: T | null = null;
  for (const record of incoming ?? []) {
    const path = record.skelFile?.path;
    const same = path ? byPath.get(path) : undefined;
    if (same) {
      existing ??= same;
      continue;
    }
    let id = record.id;
    const plain = byId.get(id);
    if (plain) {
      id = suffixesFor(record, plain).map((s) => `${record.id} (${s})`).find((c) => !byId.has(c)) ?? '';
      for (let n = 2; !id; n++) if (!byId.has(`${record.id} (${n})`)) id = `${record.id} (${n})`;
    }
    const admitted = id === record.id ? record : { ...record, id, cacheId: record.cacheId ?? record.id };
    byId.set(id, admitted);
    if (path) byPath.set(path, admitted);
    added.push(admitted);
  }
  return { added, existing };
}
