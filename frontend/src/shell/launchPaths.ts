// Paths ORVANE was started with, or that a second start handed to the running
// window: opened through the same flows as a drop, and the first one shown.
import { App, type LaunchPaths } from '../bridge/services';
import { EventsOn } from '../bridge/runtime';
import { SpineCommons } from '../bridge/spineCommons';
import { addLog } from '../diagnostics/logStore';
import { finishActivity } from './activity';
import { listImported } from './folderImport';
import { listenForDiscoveredAssets, scanWithoutShowing } from '../library/discovery';
import { setViewMode } from './stores';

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
      // The scan's listener shows the first asset a scan finds; a later
      // path's scan only lists.
      if (i > 0) scanWithoutShowing(target.path);
      await SpineCommons.RecursiveImport(target.path, false);
    } else {
      const records = (await SpineCommons.ImportDropped([target.path])) ?? [];
      console.log(`Opened ${target.path}:`, records.map((r) => r.id).join(', '));
      // A later path lists without taking the viewer from an earlier one.
      if (i === 0) listImported(records, true);
      else listImported(records, false, false);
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
  listenForDiscoveredAssets();
  EventsOn('launch_paths', () => void openLaunchPaths());
  void openLaunchPaths();
}
