// The gallery's logic apart from its markup: filtering, and the import of one
// discovered asset (download, finalise, hand over to the asset list).
import type { SpineMetadata } from '../bridge/records';
import { RemoteHandler, type RemoteAsset, type RemoteSource } from '../bridge/remoteHandler';
import { listImported } from '../shell/folderImport';
import { folderOf, noteImport } from '../library/library';

export type AssetStatus = 'idle' | 'downloading' | 'ready';

// Cards handed to the display at once; the rest follow a frame later.
export const FIRST_BATCH = 30;

// Blank filters keep everything; otherwise the display name or the id must
// contain the text, in any letter case.
export function filterRemoteAssets(assets: RemoteAsset[], filter: string): RemoteAsset[] {
  const text = filter.trim().toLowerCase();
  if (!text) return assets;
  return assets.filter(
    (a) => (a.displayName ?? '').toLowerCase().includes(text) || (a.id ?? '').toLowerCase().includes(text),
  );
}

// Downloads and finalises one asset for the source, appends it to the asset
// list unless its id is there already, and makes it the active asset.
export async function importRemoteAsset(source: RemoteSource, asset: RemoteAsset): Promise<SpineMetadata> {
  await RemoteHandler.DownloadRemoteAsset({ ...asset, sourceName: source.name, remoteRoot: source.remoteRoot });
  const record = await RemoteHandler.FinalizeAsset(source.name, asset.id);
  noteImport(folderOf(record.skelFile?.path), 'remote');
  return listImported([record]) ?? record;
}

// Called by the asset list before it drops a remote record: deletes the
// downloaded folder; a failure is logged and the removal goes on.
export async function removeRemoteCache(record: Pick<SpineMetadata, 'id' | 'sourceName' | 'isRemote' | 'cacheId'>): Promise<void> {
  if (!record.isRemote) return;
  try {
    await RemoteHandler.RemoveAssetCache(record.sourceName, record.cacheId ?? record.id);
    console.log('Successfully deleted local cache for: ' + record.id);
  } catch (err) {
    console.error('Failed to delete physical files:', err);
  }
  console.log('Cleaned up cache for ' + record.id);
}
