// Pictures for the library's rows, one at a time: the back end's stored
// picture when it has one for the asset's files as they are now, else one
// drawn in idle time with the asset's runtime and handed back to be kept.
// Rows ask only while they are in or near view, and stop asking when they
// leave it.
import type { SpineMetadata } from '../bridge/records';
import { AssetThumbnails } from '../bridge/assetThumbnails';
import { renderThumbnail } from '../viewer/thumbnailRender';
import { whenStarted } from '../shell/startup';

type Listener = (url: string) => void;

// Pictures already shown this run, by asset files, most recent last.
const shown = new Map<string, string>();
const SHOWN_MAX = 1000;
// Assets whose picture could not be had this run: their rows keep the placeholder.
const failed = new Set<string>();
// Waiting rows, in the order they asked.
const waiting = new Map<string, { record: SpineMetadata; files: string[]; listeners: Set<Listener> }>();
let pumping = false;

// The files a picture depends on: skeleton, atlas and page images; null when
// the record does not name them all on this machine.
export function thumbnailFiles(record: SpineMetadata): string[] | null {
  if (record.missing) return null;
  const skeleton = record.skelFile?.path;
  const atlas = record.atlasFile?.path;
  if (!skeleton || !atlas || (record.missingPng?.length ?? 0) > 0) return null;
  const pages = (record.pngFiles ?? []).map((p) => p.path);
  if (pages.some((p) => !p)) return null;
  return [skeleton, atlas, ...pages];
}

function keyOf(files: string[]): string {
  return files.join('\u0000');
}

function remember(key: string, url: string): void {
  shown.delete(key);
  shown.set(key, url);
  while (shown.size > SHOWN_MAX) shown.delete(shown.keys().next().value as string);
}

// Resolves when the page has nothing more pressing to do.
function idle(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => resolve(), { timeout: 2000 });
    else setTimeout(resolve, 50);
  });
}

function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

const DATA_PREFIX = 'data:image/png;base64,';

async function pictureOf(record: SpineMetadata, files: string[], stillWanted: () => boolean): Promise<string | null> {
  const stored = await AssetThumbnails.Thumbnail(files);
  if (stored) return DATA_PREFIX + stored;
  await idle();
  if (!stillWanted()) return null;
  const url = await blobToDataUrl(await renderThumbnail(record));
  console.info(`[Thumbnails] drawn ${record.id}`);
  // A picture that could not be kept still shows; the next run draws it again.
  await AssetThumbnails.StoreThumbnail(files, url.slice(DATA_PREFIX.length)).catch((err) => console.warn('[Thumbnails] not kept:', err));
  return url;
}

async function pump(): Promise<void> {
  if (pumping) return;
  pumping = true;
  try {
    // Pictures never hold back the start-up asset's first frame.
    await whenStarted();
    for (;;) {
      const next = waiting.entries().next();
      if (next.done) break;
      const [key, entry] = next.value;
      let url: string | null = null;
      try {
        url = await pictureOf(entry.record, entry.files, () => waiting.get(key) === entry && entry.listeners.size > 0);
      } catch (err) {
        failed.add(key);
        console.warn(`[Thumbnails] no picture of ${entry.record.id}:`, err);
      }
      if (waiting.get(key) === entry) waiting.delete(key);
      if (url) {
        remember(key, url);
        for (const listener of entry.listeners) listener(url);
      }
    }
  } finally {
    pumping = false;
  }
}

// Asks for the picture of `record`; `show` gets its URL once there. Answers
// the function that withdraws the request (the row left the view).
export function wantThumbnail(record: SpineMetadata, show: Listener): () => void {
  const files = thumbnailFiles(record);
  if (!files) return () => {};
  const key = keyOf(files);
  const known = shown.get(key);
  if (known) {
    show(known);
    return () => {};
  }
  if (failed.has(key)) return () => {};
  let entry = waiting.get(key);
  if (!entry) waiting.set(key, (entry = { record, files, listeners: new Set() }));
  entry.listeners.add(show);
  void pump();
  const asked = entry;
  return () => {
    asked.listeners.delete(show);
    if (asked.listeners.size === 0 && waiting.get(key) === asked) waiting.delete(key);
  };
}
