// Files and folders dropped on the window. The desktop shell hands their
// paths over ("files_dropped"); in a browser the page cannot learn paths, so
// it uploads the dropped files into a folder for this run and imports that.
import type { SpineMetadata } from '../bridge/records';
import { EventsOn, uploadFile } from '../bridge/runtime';
import { SpineCommons } from '../bridge/spineCommons';
import { listImported } from '../shell/folderImport';
import { folderOf, noteImport } from './library';
import { setViewMode } from '../shell/stores';
import { finishActivity, nameScanRoot, showActivity } from '../shell/activity';
import { countText, formatBytes } from '../shell/format';

export interface DroppedFile {
  file: File;
  /** Path relative to what was dropped: "coin/coin.json", or "coin.json". */
  path: string;
}

function reason(err: unknown): string {
  return String(err instanceof Error ? err.message : err).replace(/^Error: /, '');
}

// Loose files come back at once; folders arrive through the scan's
// "assets_discovered" batches. Either way the viewer is where they show.
export async function importDroppedPaths(paths: string[]): Promise<SpineMetadata[]> {
  const records = (await SpineCommons.ImportDropped(paths)) ?? [];
  // Folders are noted by their scans; loose files here, by their folder (the
  // check at start asks about folders).
  for (const r of records) noteImport(folderOf(r.skelFile?.path), 'drop');
  listImported(records);
  setViewMode('SPINE');
  return records;
}

function fileOf(entry: FileSystemFileEntry): Promise<File> {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

async function readAll(dir: FileSystemDirectoryEntry): Promise<FileSystemEntry[]> {
  const reader = dir.createReader();
  const all: FileSystemEntry[] = [];
  // A reader answers in pieces until it answers nothing.
  for (;;) {
    const piece = await new Promise<FileSystemEntry[]>((resolve, reject) => reader.readEntries(resolve, reject));
    if (piece.length === 0) return all;
    all.push(...piece);
  }
}

async function walk(entry: FileSystemEntry, prefix: string, out: DroppedFile[]): Promise<void> {
  if (entry.isFile) {
    out.push({ file: await fileOf(entry as FileSystemFileEntry), path: prefix + entry.name });
  } else if (entry.isDirectory) {
    for (const child of await readAll(entry as FileSystemDirectoryEntry)) await walk(child, `${prefix}${entry.name}/`, out);
  }
}

// Must be called while the drop event is being handled: the browser empties
// the DataTransfer once the handler returns. Folders keep their structure.
export function droppedFiles(dt: DataTransfer): Promise<DroppedFile[]> {
  const items = Array.from(dt.items ?? []).filter((i) => i.kind === 'file');
  const entries = items.map((i) => (typeof i.webkitGetAsEntry === 'function' ? i.webkitGetAsEntry() : null));
  if (entries.length > 0 && entries.every((e) => e !== null)) {
    return (async () => {
      const out: DroppedFile[] = [];
      for (const e of entries) await walk(e!, '', out);
      return out;
    })();
  }
  const files = Array.from(dt.files ?? []);
  return Promise.resolve(files.map((file) => ({ file, path: file.webkitRelativePath || file.name })));
}

let drops = 0;

// Uploads one drop's files (one after the other, with progress) and imports
// the folder they landed in.
export async function uploadAndImport(files: DroppedFile[]): Promise<void> {
  if (files.length === 0) return;
  const batch = `drop-${Date.now().toString(36)}-${++drops}`;
  const id = `upload:${batch}`;
  const total = files.reduce((n, f) => n + f.file.size, 0);
  let sent = 0;
  let folder = '';
  try {
    for (let i = 0; i < files.length; i++) {
      showActivity({
        id,
        title: 'Uploading dropped files',
        text: `${i + 1} of ${countText(files.length, 'file')}: ${formatBytes(sent)} of ${formatBytes(total)}`,
        tone: 'info',
        progress: total > 0 ? sent / total : i / files.length,
      });
      folder = (await uploadFile(batch, files[i].path, files[i].file)).folder;
      sent += files[i].file.size;
    }
    nameScanRoot(folder, 'dropped files');
    finishActivity({ id, title: 'Dropped files uploaded', text: `${countText(files.length, 'file')}, ${formatBytes(total)}`, tone: 'success' }, 2500);
    await importDroppedPaths([folder]);
  } catch (err) {
    finishActivity({ id, title: 'Drop not imported', text: reason(err), tone: 'error' });
  }
}

let listening = false;

// Paths the desktop window was handed by a drop.
export function listenForDroppedPaths(): void {
  if (listening) return;
  listening = true;
  EventsOn('files_dropped', (paths) => {
    importDroppedPaths((paths as string[]) ?? []).catch((err) =>
      finishActivity({ id: `drop:${Date.now()}`, title: 'Drop not imported', text: reason(err), tone: 'error' }),
    );
  });
}
