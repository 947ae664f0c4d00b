// Work that runs in the background and shows its progress at the top of the
// window: folder scans, remote downloads and the upload of dropped files.
import { writable } from 'svelte/store';
import { EventsOn } from '../bridge/runtime';
import { countText, formatBytes } from './format';
import { addLog } from '../diagnostics/logStore';

export interface Activity {
  id: string;
  title: string;
  text: string;
  tone: 'info' | 'success' | 'error';
  /** 0 to 1 when the share done is known. */
  progress?: number;
}

export const activities = writable<Activity[]>([]);

const endTimers = new Map<string, ReturnType<typeof setTimeout>>();

// Adds or replaces the activity with that id.
export function showActivity(a: Activity): void {
  clearTimeout(endTimers.get(a.id));
  endTimers.delete(a.id);
  activities.update((list) => {
    const i = list.findIndex((x) => x.id === a.id);
    if (i < 0) return [...list, a];
    const next = [...list];
    next[i] = a;
    return next;
  });
}

export function dismissActivity(id: string): void {
  dropHeldProgress(id);
  clearTimeout(endTimers.get(id));
  endTimers.delete(id);
  activities.update((list) => list.filter((x) => x.id !== id));
}

// How long a failure stays over the canvas; the Logs tab keeps it after.
export const ERROR_LINGER_MS = 12000;

// Shows a finished activity for a moment, then lets it go: failures longer,
// and into the Logs tab as well (unless the caller logged them itself), so
// none covers the canvas for good.
export function finishActivity(a: Activity, lingerMs = 4000, log = true): void {
  showActivity(a);
  if (a.tone === 'error' && log) addLog(`${a.title}: ${a.text}`, 'error');
  endTimers.set(
    a.id,
    setTimeout(() => dismissActivity(a.id), a.tone === 'error' ? Math.max(lingerMs, ERROR_LINGER_MS) : lingerMs),
  );
}

export interface ScanProgress {
  root: string;
  folders: number;
  assets: number;
  done: boolean;
}

// Roots the user never named (the folder a browser's drop was uploaded to)
// are shown by what they hold.
const rootNames = new Map<string, string>();

export function nameScanRoot(root: string, name: string): void {
  rootNames.set(root, name);
}

export function scanActivity(p: ScanProgress): Activity {
  const name = rootNames.get(p.root) ?? p.root.split('/').filter(Boolean).pop() ?? p.root;
  return {
    id: `scan:${p.root}`,
    title: p.done ? `Scan of ${name} complete` : `Scanning ${name}`,
    text: `${countText(p.folders, 'folder')} visited, ${countText(p.assets, 'asset')} found`,
    tone: p.done ? 'success' : 'info',
  };
}

export interface DownloadProgress {
  sourceName: string;
  id: string;
  file: string;
  fileIndex: number;
  fileCount: number;
  bytes: number;
  total: number;
  done: boolean;
}

export function downloadActivity(p: DownloadProgress): Activity {
  const size = p.total > 0 ? `${formatBytes(p.bytes)} of ${formatBytes(p.total)}` : formatBytes(p.bytes);
  const share = p.fileCount > 0 ? (p.fileIndex - 1 + (p.total > 0 ? Math.min(1, p.bytes / p.total) : 0)) / p.fileCount : 0;
  return {
    id: `download:${p.sourceName}/${p.id}`,
    title: p.done ? `Downloaded ${p.id}` : `Downloading ${p.id}`,
    text: p.done ? `${countText(p.fileCount, 'file')} in the cache` : `File ${p.fileIndex} of ${p.fileCount} (${p.file}): ${size}`,
    tone: p.done ? 'success' : 'info',
    progress: p.done ? 1 : share,
  };
}

// A running activity's text changes at most this often: each change is a
// frame to draw (on a software renderer, one that competes with the list a
// scan fills), and a scan reports ten times a second. Its first report and
// its end show at once; the reports in between are held and the latest is
// shown when the interval is over.
export const PROGRESS_EVERY_MS = 500;
const progressShownAt = new Map<string, number>();
const heldProgress = new Map<string, { a: Activity; timer: ReturnType<typeof setTimeout> }>();

function dropHeldProgress(id: string): void {
  clearTimeout(heldProgress.get(id)?.timer);
  heldProgress.delete(id);
}

export function showProgress(a: Activity): void {
  const held = heldProgress.get(a.id);
  if (held) {
    held.a = a;
    return;
  }
  const wait = (progressShownAt.get(a.id) ?? -Infinity) + PROGRESS_EVERY_MS - Date.now();
  if (wait <= 0) {
    progressShownAt.set(a.id, Date.now());
    showActivity(a);
    return;
  }
  const entry = {
    a,
    timer: setTimeout(() => {
      heldProgress.delete(a.id);
      progressShownAt.set(a.id, Date.now());
      showActivity(entry.a);
    }, wait),
  };
  heldProgress.set(a.id, entry);
}

export function finishProgress(a: Activity): void {
  dropHeldProgress(a.id);
  progressShownAt.delete(a.id);
  finishActivity(a);
}

let following = false;

// Started once by the shell: scans and downloads report from the back end.
export function followBackgroundProgress(): void {
  if (following) return;
  following = true;
  EventsOn('scan_progress', (data) => {
    const a = scanActivity(data as ScanProgress);
    if ((data as ScanProgress).done) finishProgress(a);
    else showProgress(a);
  });
  EventsOn('download_progress', (data) => {
    const a = downloadActivity(data as DownloadProgress);
    if ((data as DownloadProgress).done) finishProgress(a);
    else showProgress(a);
  });
}
