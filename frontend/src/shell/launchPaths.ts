// Paths ORVANE was started with, or that a second start handed to the running
// window: opened through the same flows as a drop, and the first one shown.
import { get } from 'svelte/store';
import { App, type LaunchPaths } from '../bridge/services';
import { EventsOn } from '../bridge/runtime';
import { SpineCommons } from '../bridge/spineCommons';
import type { SpineMetadata } from '../bridge/records';
import { admitAssets } from '../library/assetList';
import { addLog } from '../diagnostics/logStore';
import { finishActivity } from './activity';
import { listImported } from './folderImport';
import { scanWithoutShowing, type DiscoveredBatch } from '../library/discovery';
import { activeAsset, assetList, setViewMode } from './stores';

// The folder whose first found asset the viewer is to show.
let showFirstUnder: string | null = null;

function isUnder(root: string, path: string): boolean {
  return path.startsWith(root.endsWith('/') ? root : `${root}/`);
}

function onDiscovered(record: SpineMetadata): void {
  const path = record.skelFile?.path ?? '';
  if (!showFirstUnder || !isUnder(showFirstUnder, path)) return;
  showFirstUnder = null;
  listImported([record], true);
}

// Listed without taking the viewer from the asset of an earlier path.
function listQuietly(records: SpineMetadata[]): void {
  const { added } = admitAssets(get(assetList), records);
  if (added.length > 0) assetList.update((list) => [...list, ...added]);
  if (!get(activeAsset) && !showFirstUnder && added[0]) activeAsset.set(added[0]);
}

function report(problems: string[]): void {
  // Straight into the log console's store: it may not be on screen yet, and
  // a load error's path would clear the canvas.
  for (const message of problems) addLog(message, 'error');
  if (problems.length === 0) return;
  finishActivity({
    id: `launch:${Date.now()}`,
    title: problems.length === 1 ? 'A path was not opened' : `${problems.length} paths were not opened`,
    text: problems.join('; '),
    tone: 'error',
  }, undefined, false); // each problem is in the log already
}

async function open(request: LaunchPaths): Promise<void> {
  report(request.problems ?? []);
  const targets = request.targets ?? [];
  if (targets.length === 0) return;
  setViewMode('SPINE');
  for (const [i, target] of targets.entries()) {
    if (target.folder) {
      if (i === 0) showFirstUnder = target.path;
      else scanWithoutShowing(target.path);
      await SpineCommons.RecursiveImport(target.path, false);
    } else {
      const records = (await SpineCommons.ImportDropped([target.path])) ?? [];
      console.log(`Opened ${target.path}:`, records.map((r) => r.id).join(', '));
      if (i === 0) listImported(records, true);
      else listQuietly(records);
    }
  }
}

let queue: Promise<void> = Promise.resolve();

// Takes what the back end holds and opens it after anything taken before.
export function openLaunchPaths(): Promise<void> {
  queue = queue
    .then(async () => open(await App.TakeLaunchPaths()))
    .catch((err) => report([`Opening the given paths failed: ${err instanceof Error ? err.message : String(err)}`]));
  return queue;
}

let listening = false;

// Started once by the shell: opens the start's paths and any handed over later.
export function listenForLaunchPaths(): void {
  if (listening) return;
  listening = true;
  EventsOn('assets_discovered', (data) => (data as DiscoveredBatch).assets.forEach(onDiscovered));
  EventsOn('launch_paths', () => void openLaunchPaths());
  void openLaunchPaths();
}
