// Folder import: the records of the answer that are not loaded yet, in order.
import type { SpineMetadata } from '../bridge/records';

export function unseenAssets(loaded: SpineMetadata[], incoming: SpineMetadata[] | null | undefined): SpineMetadata[] {
  const seen = new Set(loaded.map((a) => a.id));
  const fresh: SpineMetadata[] = [];
  for (const a of incoming ?? []) {
    if (seen.has(a.id)) continue;
    seen.add(a.id);
    fresh.push(a);
  }
  return fresh;
}
