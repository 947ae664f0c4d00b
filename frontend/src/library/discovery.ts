// Assets that background scans find arrive in batches ("assets_discovered").
// The listener is started once, as the page starts, so that it hears scans
// from then on, whether or not the import panel was ever opened. The first
// new asset of each scan is shown and named. A scan's first batch is admitted
// at the next frame; later ones gather and are admitted together a few times
// a second, so that redrawing the list does not compete with the scan.
import type { SpineMetadata } from '../bridge/records';
import { EventsOn } from '../bridge/runtime';
import { listImported } from '../shell/folderImport';
import { afterNextPaint } from '../shell/startup';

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

// Batches not yet admitted, in arrival order, and the frame (or, in a hidden
// page that draws none, or while batches gather, the timer) that admits them.
const pending: DiscoveredBatch[] = [];
let frame = 0;
let timer: ReturnType<typeof setTimeout> | null = null;
const HIDDEN_PAGE_MS = 100;
const GATHER_MS = 200;
// Roots of running scans that have had a batch admitted, and when the last
// admission was.
const listing = new Set<string>();
let lastAdmitted = -Infinity;
// Callers of scansSettled waiting for the running scans to end.
let settleWaiters: (() => void)[] = [];

// Whether a scan is still adding assets to the list.
export function scansListing(): boolean {
  return listing.size > 0;
}

// Resolves once no scan is listing assets any more, or after `latestMs`. A
// viewer's first showing (a canvas context and the runtime's shaders: a
// second or two of the main thread on a software renderer) made a large
// tree's rows wait for it; the rows go first, the picture right after.
export function scansSettled(latestMs: number): Promise<void> {
  if (listing.size === 0) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(settle, latestMs);
    function settle() {
      clearTimeout(timer);
      settleWaiters = settleWaiters.filter((w) => w !== settle);
      // After the frame that shows the last rows.
      void afterNextPaint().then(resolve);
    }
    settleWaiters.push(settle);
  });
}

function admitPending(): void {
  if (frame) cancelAnimationFrame(frame);
  if (timer) clearTimeout(timer);
  frame = 0;
  timer = null;
  const batches = pending.splice(0);
  // One admission per run of batches of the same scan.
  for (let i = 0; i < batches.length; ) {
    const root = batches[i].root;
    let assets = batches[i].assets;
    for (i++; i < batches.length && batches[i].root === root; i++) assets = assets.concat(batches[i].assets);
    // Listing before the rows go in: showing the first of them asks.
    listing.add(root);
    addDiscoveredAssets({ ...batches[i - 1], root, assets });
  }
  lastAdmitted = performance.now();
}

export function queueBatch(batch: DiscoveredBatch): void {
  pending.push(batch);
  if (typeof requestAnimationFrame !== 'function') return admitPending();
  if (frame || timer) return;
  const wait = listing.has(batch.root) ? lastAdmitted + GATHER_MS - performance.now() : 0;
  if (wait > 0) {
    timer = setTimeout(admitPending, wait);
    return;
  }
  frame = requestAnimationFrame(admitPending);
  timer = setTimeout(admitPending, HIDDEN_PAGE_MS);
}

let started = false;

export function listenForDiscoveredAssets(): void {
  if (started) return;
  started = true;
  EventsOn('assets_discovered', (data) => queueBatch(data as DiscoveredBatch));
  EventsOn('scan_progress', (data) => scanReported(data as { root?: string; done?: boolean }));
}

export function scanReported(p: { root?: string; done?: boolean }): void {
  // The scan's last batches belong to it: admitted before it is forgotten.
  if (p.done && pending.length > 0) admitPending();
  if (p.done && p.root) {
    shownFor.delete(p.root);
    listing.delete(p.root);
    if (listing.size === 0) for (const settle of settleWaiters.slice()) settle();
  }
}
