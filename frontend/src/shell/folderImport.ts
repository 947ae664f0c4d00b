// Hands imported records to the asset list under distinct ids, shows the
// first new one and names it in a notice.
import { get } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';
import { admitAssets } from '../library/assetList';
import { skeletonName } from '../library/assetNames';
import { App } from '../bridge/services';
import { SpineCommons } from '../bridge/spineCommons';
import { activeAsset, assetList, setViewMode } from './stores';
import { finishActivity } from './activity';

// "coin-pro added", "coin-pro and 3 more added".
export function addedText(added: readonly SpineMetadata[]): string {
  const name = skeletonName(added[0]);
  return added.length === 1 ? `${name} added` : `${name} and ${added.length - 1} more added`;
}

// Appends what is new; the first new record, else the listed one of a repeated
// import, becomes active (only when nothing is active, if `always` is false)
// and, when `announce` is set, is named in a notice. Answers the record that
// was or would have been activated.
export function listImported(incoming: SpineMetadata[] | null | undefined, always = true, announce = always): SpineMetadata | null {
  const now = Date.now();
  const stamped = incoming?.map((r) => (r.addedAt === undefined ? { ...r, addedAt: now } : r));
  const { added, existing } = admitAssets(get(assetList), stamped);
  if (added.length > 0) assetList.update((list) => list.concat(added));
  const shown = added[0] ?? existing;
  if (shown && (always || !get(activeAsset))) activeAsset.set(shown);
  if (announce && added.length > 0) finishActivity({ id: `added:${now}`, title: addedText(added), text: 'Selected in the library.', tone: 'success' }, 3000);
  else if (announce && existing) finishActivity({ id: `added:${now}`, title: `${skeletonName(existing)} is already listed`, text: 'Selected in the library.', tone: 'info' }, 3000);
  return shown;
}

// A folder named by the back end at start is scanned like a bulk import and
// shown in the viewer (its first asset becomes active as it is found).
export async function importStartupFolder(): Promise<void> {
  try {
    const folder = await App.StartupFolder();
    if (!folder) return;
    setViewMode('SPINE');
    await SpineCommons.RecursiveImport(folder, false);
  } catch (err) {
    console.error('Startup import failed:', err);
  }
}
