// One export the user started, from where it goes to what it left: the
// files (one per animation) are encoded by the back end into one batch that
// is put in place whole, or, cancelled or failed, leaves nothing. The
// desktop asks for a place with its native dialogs; a browser downloads the
// result (several files as one zip).
import { fetchBytes, transport } from '../../bridge/runtime';
import { ExportService } from '../../bridge/exportService';
import type { Bounds } from '../camera';
import { lastSeparator } from '../assetFiles';
import type { SpinePlayerBase } from '../playerBase';
import { ExportCancelled, renderClip } from './clip';
import { clipFrames, exportFileName, formatById, planFrame, safeFileName, type ExportFormat, type Framing, type SizeChoice } from './framing';

// Answers whether to go on and replace what exists.
export type AskReplace = (question: string) => Promise<boolean>;

export interface ExportJob {
  format: ExportFormat;
  framing: Framing;
  // Pixels around the animation's bounds.
  margin: number;
  size: SizeChoice;
  fps: number;
  loops: number;
  // "#rrggbb" under every frame, or null to keep transparency.
  background: string | null;
  // The animation on the track, every animation of the asset, or every
  // asset of the list with its current animation or with all of them.
  scope: ExportScope;
  pattern: string;
  asset: string;
  track: number;
}

export type ExportScope = 'animation' | 'asset' | 'list' | 'list-all';

// An asset of the list a batch visits: showing it answers its player.
export interface AssetVisit {
  id: string;
  show(): Promise<SpinePlayerBase>;
}

export interface ExportOutcome {
  // Where the export went: a file, a folder or a download's name.
  where: string;
  files: number;
}

export function isFileExists(err: unknown): boolean {
  return String(err instanceof Error ? err.message : err).includes('file exists');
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

function splitPath(path: string): { folder: string; name: string } {
  const at = lastSeparator(path);
  return { folder: at > 0 ? path.slice(0, at) : path.slice(0, at + 1), name: path.slice(at + 1) };
}

interface Item {
  animation: string;
  frames: number;
}

// The animations the job covers, each with its frame count.
export function jobItems(player: SpinePlayerBase, job: ExportJob): Item[] {
  const entry = player.state?.getCurrent(job.track);
  if (!job.format.animated) return [{ animation: entry?.animation?.name ?? 'frame', frames: 1 }];
  const all = job.scope === 'asset' || job.scope === 'list-all';
  const animations: { name: string; duration: number }[] = all ? (player.skeleton?.data?.animations ?? []) : entry?.animation ? [entry.animation] : [];
  return animations.map((a) => ({ animation: a.name, frames: clipFrames(a.duration, job.fps, job.loops) }));
}

// The world rectangle of the animation now on the track, or of the view.
export function frameRect(player: SpinePlayerBase, framing: Framing): Bounds | null {
  return framing === 'camera' ? player.visibleWorldRect() : player.loopBounds();
}

// The plan for the export as the player shows it now; `rect` when already measured.
export function planFor(player: SpinePlayerBase, job: ExportJob, rect = frameRect(player, job.framing)) {
  if (!rect) return 'There is nothing to frame.';
  const unit = job.framing === 'camera' ? player.cameraManager.zoom : 1;
  return planFrame(rect, job.framing === 'camera' ? 0 : job.margin, job.size, unit, job.format.even);
}

// A still is named after its asset; animations by the pattern.
function fileNameFor(job: ExportJob, item: Item): string {
  return exportFileName(job.format.animated ? job.pattern : '{asset}', { asset: job.asset, animation: item.animation }, job.format);
}

async function destination(job: ExportJob, items: Item[], several: boolean): Promise<{ folder: string; single: string | null } | null> {
  if (transport === 'web') return { folder: '', single: null };
  if (!several && items.length === 1 && job.format.id !== 'png-sequence') {
    const path = await ExportService.ChooseExportFile(fileNameFor(job, items[0]), job.format.id);
    if (!path) return null;
    return { ...splitPath(path), single: splitPath(path).name };
  }
  const folder = await ExportService.ChooseExportFolder();
  return folder ? { folder, single: null } : null;
}

// Runs the job; null when the user stepped back before anything was done.
// A job over the list shows each asset of `list.assets` in turn, and then
// goes `list.home` again.
export async function runExport(
  player: SpinePlayerBase,
  job: ExportJob,
  ask: AskReplace,
  progress: (done: number, total: number) => void,
  signal: AbortSignal,
  list: { assets: AssetVisit[]; home: () => Promise<unknown> } | null = null,
): Promise<ExportOutcome | null> {
  const visits = list?.assets ?? [];
  const overList = (job.scope === 'list' || job.scope === 'list-all') && visits.length > 0;
  const firstItems = jobItems(player, job);
  if (!overList && firstItems.length === 0) throw new Error(`Track ${job.track} has no animation to export`);
  const place = await destination(job, firstItems, overList);
  if (!place) return null;
  const batch = await ExportService.OpenExport(place.folder);
  // Marks the page as exporting: decorations that loop for ever hold still
  // meanwhile, or the compositor redraws the whole page for them all along.
  document.documentElement.toggleAttribute('data-exporting', true);
  let committed = false;
  let replace = false;
  let files = 0;
  const askReplace = async (name: string) => {
    const question = overList || firstItems.length > 1 || job.format.id === 'png-sequence' ? `Files of this export already exist in "${place.folder}". Replace them?` : `"${name}" already exists. Replace it?`;
    if (!(await ask(question))) throw new ExportCancelled();
    replace = true;
  };
  // One asset's files; `share` is its part of the whole progress bar.
  const exportAsset = async (p: SpinePlayerBase, asset: string, start: number, share: number) => {
    const assetJob = { ...job, asset };
    const items = jobItems(p, assetJob);
    const total = items.reduce((n, i) => n + i.frames, 0);
    const entry = p.state?.getCurrent(job.track);
    const original = entry?.animation ? { name: entry.animation.name as string, loop: !!entry.loop, time: entry.trackTime as number } : null;
    const switching = (job.scope === 'asset' || job.scope === 'list-all') && job.format.animated;
    let done = 0;
    try {
      for (const item of items) {
        if (signal.aborted) throw new ExportCancelled();
        if (switching) p.playAnimation(job.track, item.animation, true);
        const plan = planFor(p, assetJob);
        if (typeof plan === 'string') throw new Error(`${asset} ${item.animation}: ${plan}`);
        const name = (!overList && place.single) || fileNameFor(assetJob, item);
        const spec = {
          format: job.format.id === 'png' ? 'apng' : job.format.id,
          name,
          width: plan.width,
          height: plan.height,
          fps: job.fps,
          frames: item.frames,
          bottomUp: true,
          premultiplied: true,
          background: job.format.alpha ? job.background : (job.background ?? '#000000'),
        };
        let file: string;
        try {
          file = await ExportService.BeginExportFile(batch, { ...spec, replace });
        } catch (err) {
          if (replace || !isFileExists(err)) throw err;
          await askReplace(name);
          file = await ExportService.BeginExportFile(batch, { ...spec, replace });
        }
        const before = done;
        const still = !job.format.animated;
        await renderClip(p, plan, { track: job.track, fps: job.fps, frames: item.frames, still, background: spec.background }, file, (n) => progress(start + (share * (before + n)) / total, 1), signal);
        done += item.frames;
        await ExportService.EndExportFile(file);
        files++;
      }
    } finally {
      if (original && switching && !p.isDestroyed) {
        p.playAnimation(job.track, original.name, original.loop);
        const now = p.state?.getCurrent(job.track);
        if (now) now.trackTime = original.time;
      }
    }
  };
  try {
    if (overList) {
      for (let i = 0; i < visits.length; i++) {
        if (signal.aborted) throw new ExportCancelled();
        const p = await visits[i].show();
        await exportAsset(p, visits[i].id, i / visits.length, 1 / visits.length);
      }
    } else {
      await exportAsset(player, job.asset, 0, 1);
    }
    // Several files download as one archive named after the asset (one sequence after itself).
    const archive = `${overList ? 'assets' : firstItems.length > 1 ? safeFileName(job.asset) : exportFileName(job.pattern, { asset: job.asset, animation: firstItems[0].animation }, formatById('png-sequence'))}.zip`;
    const result = await ExportService.CommitExport(batch, archive);
    committed = true;
    if (result.download) {
      try {
        downloadBlob(await fetchBytes(`/__orvane/export/download/${result.download}`), result.name ?? archive);
      } finally {
        await ExportService.CancelExport(batch).catch(() => {});
      }
      return { where: result.name ?? archive, files };
    }
    const paths = result.paths ?? [];
    return { where: paths.length === 1 ? paths[0] : place.folder, files: paths.length };
  } finally {
    document.documentElement.toggleAttribute('data-exporting', false);
    if (!committed) await ExportService.CancelExport(batch).catch(() => {});
    if (overList) await list?.home().catch(() => {});
  }
}
