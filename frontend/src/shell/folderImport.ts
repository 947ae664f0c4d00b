// Hands imported records to the asset list under distinct ids.
import { get } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';
import { admitAssets } from '../library/assetList';
import { App } from '../bridge/services';
import { SpineCommons } from '../bridge/spineCommons';
import { activeAsset, assetList, setViewMode } from './stores';

// Appends what is new; the first new record, else the listed one of a repeated
// import, becomes active (only when nothing is active, if `always` is false).
// Answers the record that was or would have been activated.
export function listImported(incoming: SpineMetadata[] | null | undefined, always = true): SpineMetadata | null {
  const { added, existing } = admitAssets(get(assetList), incoming);
  if (added.length > 0) assetList.update((list) => [...list, ...added]);
  const shown = added[0] ?? existing;
  if (shown && (always || !get(activeAsset))) activeAsset.set(shown);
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
