// Readable names for the asset list. A skeleton file is always shown by its
// own name (the file name without its extension); skeletons of one name are
// told apart on a second line by the nearest folder where their paths part.
// Two of one folder differ only in format, which the row's JSON/SKEL pill
// shows, so the folder line does not repeat it. Internal ids (upload
// batches, cache keys, "name (2)") are never shown.
import type { SpineMetadata } from '../bridge/records';
import { extendsList } from './assetList';
import { fileNameOf } from '../viewer/assetFiles';

type Named = Pick<SpineMetadata, 'id'> & {
  skelFile?: { name?: string; path?: string } | null;
  isRemote?: boolean;
  sourceName?: string;
};

export interface AssetName {
  // The skeleton's own name.
  name: string;
  // Where it lies, as short as still tells it from its namesakes.
  folder: string;
  // The whole folder, for a tooltip.
  where: string;
}

// Dropped files land in <config>/Orvane/cache/uploads/<run>/<drop>/...: only
// what was dropped counts as their folders.
const UPLOADED = /^.*[\\/]cache[\\/]uploads[\\/][^\\/]+[\\/][^\\/]+(?=[\\/]|$)/;

function stem(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export function skeletonName(r: Named): string {
  const path = r.skelFile?.path ?? '';
  const file = r.skelFile?.name || fileNameOf(path);
  return file ? stem(file) : r.id;
}

// The folders of a record's skeleton as the user knows them, outermost first.
export function userFolders(r: Named): string[] {
  if (r.isRemote) return r.sourceName ? [r.sourceName] : [];
  const path = r.skelFile?.path ?? '';
  const uploaded = UPLOADED.exec(path);
  const rest = uploaded ? path.slice(uploaded[0].length) : path;
  const parts = rest.split(/[\\/]+/).filter(Boolean);
  parts.pop();
  return uploaded ? ['dropped', ...parts] : parts;
}

// The nearest folder name (deepest first) that no other folder of the group
// holds anywhere; failing that, the shortest tail no other folder ends with;
// failing that, the whole folder.
function tellApart(mine: string[], others: string[][]): string {
  const rev = [...mine].reverse();
  const taken = new Set(others.flat());
  const own = rev.find((part) => !taken.has(part));
  if (own) return own;
  const tails = (parts: string[], k: number) => parts.slice(parts.length - k).join('/');
  for (let k = 1; k <= mine.length; k++) {
    const tail = tails(mine, k);
    if (others.every((o) => tails(o, k) !== tail)) return tail;
  }
  return mine.join('/');
}

// One record's grouping key and folders, worked out once per record.
const parsed = new WeakMap<Named, { key: string; folders: string[] }>();

function parse(r: Named): { key: string; folders: string[] } {
  let p = parsed.get(r);
  if (!p) {
    p = { key: skeletonName(r).toLowerCase(), folders: userFolders(r) };
    parsed.set(r, p);
  }
  return p;
}

// Names the records of one skeleton name into out.
function nameGroup(group: readonly Named[], out: Map<string, AssetName>): void {
  const folders = group.map((r) => parse(r).folders);
  const keys = folders.map((f) => f.join('/'));
  group.forEach((r, i) => {
    const mine = folders[i];
    const where = keys[i];
    const others = group.length === 1 ? [] : folders.filter((_, j) => keys[j] !== where);
    const folder = others.length ? tellApart(mine, others) : (mine[mine.length - 1] ?? '');
    out.set(r.id, { name: skeletonName(r), folder, where });
  });
}

// The names of the last list asked for, with its records by skeleton name:
// a list that only grew renames just the names its new records share.
let last: { list: readonly Named[]; groups: Map<string, Named[]>; out: Map<string, AssetName> } | null = null;

// One name per record, by id. Names depend only on the records' files, so
// the same file gets the same name whatever order they were imported in.
// For a list that grew from the last one asked for, the map answered then
// is brought up to date and answered again.
export function assetNames(records: readonly Named[]): Map<string, AssetName> {
  if (last?.list === records) return last.out;
  const grew = last !== null && extendsList(last.list, records);
  const groups = grew ? last!.groups : new Map<string, Named[]>();
  const touched = new Set<string>();
  for (let i = grew ? last!.list.length : 0; i < records.length; i++) {
    const r = records[i];
    const key = parse(r).key;
    const g = groups.get(key);
    if (g) g.push(r);
    else groups.set(key, [r]);
    touched.add(key);
  }
  const out = grew ? last!.out : new Map<string, AssetName>();
  for (const key of touched) nameGroup(groups.get(key)!, out);
  last = { list: records, groups, out };
  return out;
}
