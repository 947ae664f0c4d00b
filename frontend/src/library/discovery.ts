// Assets that background scans find arrive in batches ("assets_discovered").
// The listener is started once, as the page starts, so that it hears scans
// from then on, whether or not the import panel was ever opened. The first
// new asset of each scan is shown and named.
import type { SpineMetadata } from '../bridge/records';
import { EventsOn } from '../bridge/runtime';
import { listImported } from '../shell/folderImport';

export interface DiscoveredBatch {
  root: string;
  how: string;
  assets: SpineMetadata[];
}

// Roots whose scan has shown its first new asset; forgotten when the scan ends.
const shownFor = new Set<string>();

// A scan whose assets are only listed (a later path of a command line): the
// viewer keeps what an earlier one showed.
export function scanWithoutShowing(root: string): void {
  shownFor.add(root);
}

export function addDiscoveredAssets(batch: DiscoveredBatch): void {
  const first = !shownFor.has(batch.root);
  const shown = listImported(batch.assets, first, first);
  if (shown) shownFor.add(batch.root);
}

let started = false;

export function listenForDiscoveredAssets(): void {
  if (started) return;
  started = true;
  EventsOn('assets_discovered', (data) => addDiscoveredAssets(data as DiscoveredBatch));
  EventsOn('scan_progress', (data) => {
    const p = data as { root?: string; done?: boolean };
    if (p.done && p.root) shownFor.delete(p.root);
  });
}
