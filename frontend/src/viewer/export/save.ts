// Where exports go. The desktop asks for a place with its native dialogs and
// writes through the back end, which never replaces a file unless the user
// said so here; a browser downloads (a sequence as one zip archive).
import { transport } from '../../bridge/runtime';
import { ExportService } from '../../bridge/exportService';
import { storedZip, type ZipEntry } from './zip';
import { ExportCancelled } from './frames';

// Answers whether to go on and replace what exists.
export type AskReplace = (question: string) => Promise<boolean>;

// Raw bytes per call: as base64 they stay well under the bridge's 8 MiB.
const PART_BYTES = 3 * 1024 * 1024;

export function isFileExists(err: unknown): boolean {
  return String(err instanceof Error ? err.message : err).includes('file exists');
}

function base64Of(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(blob);
  });
}

async function writeBlob(path: string, blob: Blob, replace: boolean): Promise<void> {
  const parts = Math.max(1, Math.ceil(blob.size / PART_BYTES));
  for (let i = 0; i < parts; i++) {
    const data = await base64Of(blob.slice(i * PART_BYTES, (i + 1) * PART_BYTES));
    await ExportService.WriteExportFile(path, data, i, i === parts - 1, replace);
  }
}

export function downloadBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

const baseName = (path: string) => path.split(/[\\/]/).pop() ?? path;

function joinPath(folder: string, name: string): string {
  const sep = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(sep) ? folder + name : folder + sep + name;
}

// Saves one file; answers where it went, or null when the user stepped back.
export async function saveFile(blob: Blob, name: string, kind: 'png' | 'webm', ask: AskReplace): Promise<string | null> {
  if (transport === 'web') {
    downloadBlob(blob, name);
    return name;
  }
  const path = await ExportService.ChooseExportFile(name, kind);
  if (!path) return null;
  try {
    await writeBlob(path, blob, false);
  } catch (err) {
    if (!isFileExists(err)) throw err;
    if (!(await ask(`"${baseName(path)}" already exists. Replace it?`))) return null;
    await writeBlob(path, blob, true);
  }
  return path;
}

export interface SequenceSink {
  // The folder or archive the frames go to.
  where: string;
  take(name: string, png: Blob): Promise<void>;
  finish(): Promise<void>;
}

// Where a PNG sequence goes, or null when the user stepped back.
export async function openSequenceSink(base: string, ask: AskReplace): Promise<SequenceSink | null> {
  if (transport === 'web') {
    const entries: ZipEntry[] = [];
    const archive = `${base}.zip`;
    return {
      where: archive,
      take: async (name, png) => {
        entries.push({ name, data: new Uint8Array(await png.arrayBuffer()) });
      },
      finish: async () => downloadBlob(new Blob([storedZip(entries)], { type: 'application/zip' }), archive),
    };
  }
  const folder = await ExportService.ChooseExportFolder();
  if (!folder) return null;
  // One question covers the whole sequence.
  let replace = false;
  return {
    where: folder,
    take: async (name, png) => {
      const path = joinPath(folder, name);
      try {
        await writeBlob(path, png, replace);
      } catch (err) {
        if (replace || !isFileExists(err)) throw err;
        if (!(await ask(`Files of this sequence already exist in "${folder}". Replace them?`))) throw new ExportCancelled();
        replace = true;
        await writeBlob(path, png, true);
      }
    },
    finish: async () => {},
  };
}
