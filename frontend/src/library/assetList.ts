// The asset list's rules: status colour, name filter, stepping and the
// neighbour that takes over when the active record is removed.
import type { SpineMetadata } from '../bridge/records';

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
