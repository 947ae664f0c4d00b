// Assets reported one by one by background scans ("asset_discovered"). The
// listener is started once, when the import panel's module loads, so that it
// hears scans from page start on, whether or not the panel was ever opened.
import { get } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';
import { EventsOn } from '../bridge/runtime';
import { activeAsset, assetList } from '../shell/stores';

// Appends a record whose id is new; the first one becomes active when nothing is.
export function addDiscoveredAsset(record: SpineMetadata): void {
  console.log('Asset found:', record.id);
  if (get(assetList).some((r) => r.id === record.id)) return;
  assetList.update((list) => [...list, record]);
  if (!get(activeAsset)) {
    activeAsset.set(record);
    console.log('Auto-setting active character:', record.id);
  }
}

let started = false;

export function listenForDiscoveredAssets(): void {
  if (started) return;
  started = true;
  EventsOn('asset_discovered', (data) => addDiscoveredAsset(data as SpineMetadata));
}
