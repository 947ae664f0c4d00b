// Assets reported one by one by background scans ("asset_discovered"). The
// listener is started once, when the import panel's module loads, so that it
// hears scans from page start on, whether or not the panel was ever opened.
import type { SpineMetadata } from '../bridge/records';
import { EventsOn } from '../bridge/runtime';
import { listImported } from '../shell/folderImport';

// Appends a record (a file already listed is not added again); the first one
// becomes active when nothing is.
export function addDiscoveredAsset(record: SpineMetadata): void {
  console.log('Asset found:', record.id);
  listImported([record], false);
}

let started = false;

export function listenForDiscoveredAssets(): void {
  if (started) return;
  started = true;
  EventsOn('asset_discovered', (data) => addDiscoveredAsset(data as SpineMetadata));
}
