// Why an asset cannot be shown, in the words the canvas notice, the log
// console and the library row all use: what is wrong, then what to do.
import { writable } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';
import { fileNameOf } from './assetFiles';

type ProblemFields = Pick<SpineMetadata, 'id' | 'hasAtlas' | 'hasSkel' | 'missingPng'> & {
  skelFile?: { name?: string } | null;
  atlasFile?: { name?: string } | null;
};

// The last part of a path or URL, decoded.
export function baseName(path: string): string {
  let decoded = path;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    // A malformed escape keeps the text as it was.
  }
  return fileNameOf(decoded) || decoded;
}

export function missingPageText(page: string, atlas: string): string {
  return `Page image ${baseName(page)} is missing beside ${baseName(atlas)} — put it there and re-import`;
}

export function unreadablePageText(page: string, atlas: string, reason: string): string {
  return `Page image ${baseName(page)} beside ${baseName(atlas)} cannot be used: ${reason} — export or save it again as PNG and re-import`;
}

export function noAtlasText(skeleton: string): string {
  return `No atlas file for ${baseName(skeleton)} — put its .atlas file and page images beside it and re-import`;
}

export function noSkeletonText(atlas: string): string {
  return `No skeleton file for ${baseName(atlas)} — put its .json or .skel file beside it and re-import`;
}

export function unreadableFileText(kind: 'atlas file' | 'skeleton file', file: string): string {
  return `The ${kind} ${baseName(file)} could not be read — check that it is still there and re-import`;
}

export function skeletonReadText(file: string, error: unknown): string {
  return `Skeleton ${baseName(file)} could not be read (${String(error)}) — export it again from Spine with its atlas and re-import`;
}

// What the record alone shows to be wrong, before anything is loaded.
export function assetProblem(record: ProblemFields): string | null {
  const skeleton = record.skelFile?.name || record.id;
  const atlas = record.atlasFile?.name || record.id;
  if (!record.hasSkel) return noSkeletonText(atlas);
  if (!record.hasAtlas) return noAtlasText(skeleton);
  const missing = record.missingPng ?? [];
  if (missing.length > 0) return missingPageText(missing[0], atlas);
  return null;
}

// Assets whose last showing failed, by id, with the text shown then.
export const loadFailures = writable<Record<string, string>>({});

export function noteLoadFailure(id: string, text: string | null): void {
  loadFailures.update((map) => {
    if ((map[id] ?? null) === text) return map;
    const next = { ...map };
    if (text === null) delete next[id];
    else next[id] = text;
    return next;
  });
}
