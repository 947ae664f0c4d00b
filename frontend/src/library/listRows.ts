// The rows the asset list shows: records filtered by the search, sorted by
// name or by when they were added, optionally under folder or Spine-line
// headings; and where each row sits, for a list that draws only the rows
// in view.
import type { SpineMetadata } from '../bridge/records';
import type { AssetName } from './assetNames';
import { neighbourOf } from './assetList';

export type GroupBy = 'none' | 'folder' | 'line';
export type SortBy = 'added' | 'name';

export type Row =
  | { kind: 'head'; key: string; label: string; count: number }
  | { kind: 'asset'; key: string; record: SpineMetadata; name: AssetName };

export const HEAD_HEIGHT = 28;
export const ITEM_HEIGHT = 52;

const NO_NAME: AssetName = { name: '', folder: '', where: '' };

// "4.1" of "4.1.17"; records without a known version share one heading.
export function spineLine(version: string | undefined | null): string {
  const m = /^(\d+)\.(\d+)/.exec(version ?? '');
  return m ? `${m[1]}.${m[2]}` : 'unknown';
}

const haystacks = new WeakMap<SpineMetadata, string>();

function haystack(r: SpineMetadata, n: AssetName): string {
  let h = haystacks.get(r);
  if (h === undefined) {
    h = `${n.name}\n${n.folder}\n${r.id}`.toLowerCase();
    haystacks.set(r, h);
  }
  return h;
}

export function listRows(
  records: readonly SpineMetadata[],
  names: Map<string, AssetName>,
  opts: { search: string; group: GroupBy; sort: SortBy },
): Row[] {
  const needle = opts.search.trim().toLowerCase();
  let items = records.map((record) => ({ record, name: names.get(record.id) ?? { ...NO_NAME, name: record.id } }));
  if (needle) items = items.filter((i) => haystack(i.record, i.name).includes(needle));
  if (opts.sort === 'name') {
    items.sort((a, b) => a.name.name.localeCompare(b.name.name) || a.name.folder.localeCompare(b.name.folder));
  } else {
    // The list is kept in the order assets were added; restored records keep
    // their time.
    items = items.map((i, n) => ({ ...i, n })).sort((a, b) => (a.record.addedAt ?? 0) - (b.record.addedAt ?? 0) || a.n - b.n);
  }
  const asRow = (i: (typeof items)[number]): Row => ({ kind: 'asset', key: i.record.id, record: i.record, name: i.name });
  if (opts.group === 'none') return items.map(asRow);
  const groups = new Map<string, typeof items>();
  for (const i of items) {
    const key = opts.group === 'line' ? spineLine(i.record.version) : i.name.where || '(no folder)';
    const g = groups.get(key);
    if (g) g.push(i);
    else groups.set(key, [i]);
  }
  const rows: Row[] = [];
  for (const key of [...groups.keys()].sort((a, b) => a.localeCompare(b))) {
    const g = groups.get(key)!;
    rows.push({ kind: 'head', key: `head:${key}`, label: opts.group === 'line' && key !== 'unknown' ? `Spine ${key}` : key, count: g.length });
    for (const i of g) rows.push(asRow(i));
  }
  return rows;
}

// The records of the asset rows, in the order the list shows them: what
// stepping to the next or previous asset walks.
export function shownRecords(rows: readonly Row[]): SpineMetadata[] {
  return rows.flatMap((r) => (r.kind === 'asset' ? [r.record] : []));
}

// The record that takes over from the removed one of that id: the next row
// on screen, else the one above it. A record the rows do not show (searched
// away) hands over in the list's own order.
export function neighbourShown(rows: readonly Row[], records: readonly SpineMetadata[], id: string): SpineMetadata | null {
  const shown = shownRecords(rows);
  return shown.some((r) => r.id === id) ? neighbourOf(shown, id) : neighbourOf(records, id);
}

export function rowHeight(row: Row): number {
  return row.kind === 'head' ? HEAD_HEIGHT : ITEM_HEIGHT;
}

// Where each row starts; the last entry is the whole height.
export function rowOffsets(rows: readonly Row[]): number[] {
  const out = new Array<number>(rows.length + 1);
  out[0] = 0;
  for (let i = 0; i < rows.length; i++) out[i + 1] = out[i] + rowHeight(rows[i]);
  return out;
}

// The rows from first to last (exclusive) that meet [top, top + height],
// with `extra` rows more on each side.
export function visibleRange(offsets: readonly number[], top: number, height: number, extra = 4): [number, number] {
  const n = offsets.length - 1;
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= top) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < n && offsets[end] < top + height) end++;
  return [Math.max(0, lo - extra), Math.min(n, end + extra)];
}
