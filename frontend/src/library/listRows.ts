// The rows the asset list shows: records filtered by the search, sorted by
// name or by when they were added, optionally under folder or Spine-line
// headings; and where each row sits, for a list that draws only the rows
// in view.
import type { SpineMetadata } from '../bridge/records';
import type { AssetName } from './assetNames';
import { extendsList, neighbourOf } from './assetList';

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

type AssetRow = Extract<Row, { kind: 'asset' }>;

// The same order as localeCompare, without making a collator per comparison.
const collator = new Intl.Collator();

// Search text and row of each record under its name, made once: names are
// new objects whenever they change, so a cached one never goes stale.
const haystacks = new WeakMap<AssetName, string>();
const assetRows = new WeakMap<SpineMetadata, AssetRow>();

function haystack(r: SpineMetadata, n: AssetName): string {
  let h = haystacks.get(n);
  if (h === undefined) {
    h = `${n.name}\n${n.folder}\n${r.id}`.toLowerCase();
    haystacks.set(n, h);
  }
  return h;
}

function assetRow(record: SpineMetadata, name: AssetName): AssetRow {
  let row = assetRows.get(record);
  if (row?.name !== name) {
    row = { kind: 'asset', key: record.id, record, name };
    assetRows.set(record, row);
  }
  return row;
}

function inAddedOrder(items: readonly AssetRow[], from = 1): boolean {
  for (let i = Math.max(1, from); i < items.length; i++) if ((items[i - 1].record.addedAt ?? 0) > (items[i].record.addedAt ?? 0)) return false;
  return true;
}

const byName = (a: AssetRow, b: AssetRow) => collator.compare(a.name.name, b.name.name) || collator.compare(a.name.folder, b.name.folder);

// The two sorted runs as one, a's rows first among equals.
function merge(a: readonly AssetRow[], b: readonly AssetRow[]): AssetRow[] {
  const out = new Array<AssetRow>(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = byName(b[j], a[i]) < 0 ? b[j++] : a[i++];
  while (i < a.length) out[k++] = a[i++];
  while (j < b.length) out[k++] = b[j++];
  return out;
}

// The rows of the last list asked for, unfiltered, in each order asked for
// with their search texts: typing a search or clearing it reads these
// instead of going over the records again.
interface Ordered {
  rows: AssetRow[];
  hay: string[] | null;
}
let listing: { records: readonly SpineMetadata[]; names: Map<string, AssetName>; orders: Partial<Record<SortBy, Ordered>> } | null = null;

function nameOf(record: SpineMetadata, names: Map<string, AssetName>): AssetName {
  return names.get(record.id) ?? { ...NO_NAME, name: record.id };
}

function sortedRows(records: readonly SpineMetadata[], names: Map<string, AssetName>, sort: SortBy): AssetRow[] {
  const rows = records.map((record) => assetRow(record, nameOf(record, names)));
  if (sort === 'name') rows.sort(byName);
  // The list is kept in the order assets were added (the sort is stable);
  // restored records keep their time.
  else if (!inAddedOrder(rows)) rows.sort((a, b) => (a.record.addedAt ?? 0) - (b.record.addedAt ?? 0));
  return rows;
}

// An order of the list before it grew, brought up to date: rows whose names
// changed (a namesake arrived) are renewed, the new ones added in order. A
// scan's batch then costs one pass over the rows and a sort of the batch,
// not a sort of the whole list. Null when the order must be made anew.
function grownRows(before: Ordered, records: readonly SpineMetadata[], from: number, names: Map<string, AssetName>, sort: SortBy): AssetRow[] | null {
  const fresh = sortedRows(records.slice(from), names, sort);
  if (sort === 'added') {
    const rows = before.rows.map((row) => assetRow(row.record, nameOf(row.record, names)));
    const joined = rows.length;
    for (const row of fresh) rows.push(row);
    return inAddedOrder(rows, joined) ? rows : null;
  }
  const kept: AssetRow[] = [];
  const renamed: AssetRow[] = [];
  for (const row of before.rows) {
    const now = assetRow(row.record, nameOf(row.record, names));
    (now === row ? kept : renamed).push(now);
  }
  return merge(kept, renamed.length ? merge(renamed.sort(byName), fresh) : fresh);
}

function orderedRows(records: readonly SpineMetadata[], names: Map<string, AssetName>, sort: SortBy): Ordered {
  const last = listing;
  const now = last?.records === records && last.names === names ? last : { records, names, orders: {} };
  listing = now;
  let ordered = now.orders[sort];
  if (ordered) return ordered;
  // The names of a grown list are the same map, brought up to date.
  const before = last && last !== now && last.names === names && extendsList(last.records, records) ? last.orders[sort] : undefined;
  const rows = (before && grownRows(before, records, last!.records.length, names, sort)) ?? sortedRows(records, names, sort);
  ordered = { rows, hay: null };
  now.orders[sort] = ordered;
  return ordered;
}

// The rows to show; the list answered may be shared with later calls and
// must not be changed.
export function listRows(
  records: readonly SpineMetadata[],
  names: Map<string, AssetName>,
  opts: { search: string; group: GroupBy; sort: SortBy },
): readonly Row[] {
  const needle = opts.search.trim().toLowerCase();
  const ordered = orderedRows(records, names, opts.sort);
  let items: readonly AssetRow[] = ordered.rows;
  if (needle) {
    const hay = (ordered.hay ??= ordered.rows.map((row) => haystack(row.record, row.name)));
    items = ordered.rows.filter((_, i) => hay[i].includes(needle));
  }
  if (opts.group === 'none') return items;
  const groups = new Map<string, AssetRow[]>();
  for (const i of items) {
    const key = opts.group === 'line' ? spineLine(i.record.version) : i.name.where || '(no folder)';
    const g = groups.get(key);
    if (g) g.push(i);
    else groups.set(key, [i]);
  }
  const rows: Row[] = [];
  for (const key of [...groups.keys()].sort(collator.compare)) {
    const g = groups.get(key)!;
    rows.push({ kind: 'head', key: `head:${key}`, label: opts.group === 'line' && key !== 'unknown' ? `Spine ${key}` : key, count: g.length });
    for (const i of g) rows.push(i);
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
