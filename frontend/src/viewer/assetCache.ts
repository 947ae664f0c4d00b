// The viewer's asset cache: each shown asset's parsed skeleton data and its
// uploaded page textures, kept after its player goes so that showing the asset
// again fetches, parses and uploads nothing. Bounded in bytes, twice: the
// page textures (the decoded images are let go once uploaded) and the
// parsed skeleton data (estimated by walking it); the least recently shown
// unused entry goes first, however many that takes. An entry of an asset
// removed from the list is released at once (or when its player lets go of it).

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type RuntimeObject = any;

export interface CachedAssetData {
  // Parsed skeleton data, shared by every player of the asset.
  skeletonData: RuntimeObject;
  // Premultiplied alpha as the atlas declares it.
  atlasPma: boolean;
  // Bytes the page textures take on the GPU.
  textureBytes: number;
  // Script heap the parsed data takes (see parsedDataBytes).
  dataBytes: number;
  // Frees the textures and whatever else the data holds.
  release(): void;
}

interface Entry {
  assetId: string;
  data: CachedAssetData;
  users: number;
  // Its asset left the list while a player still used it.
  doomed: boolean;
}

export const CACHE_MAX_TEXTURE_BYTES = 256 * 1024 * 1024;
export const CACHE_MAX_DATA_BYTES = 64 * 1024 * 1024;
// One key per asset, runtime line and file set: a re-import under the same id
// with other files is another entry.
export function assetCacheKey(asset: { id: string; skelFile?: { url: string } | null; atlasFile?: { url: string } | null }, line: string): string {
  return [asset.id, line, asset.skelFile?.url ?? '', asset.atlasFile?.url ?? ''].join('\u0000');
}

export class AssetCache {
  // Map order is recency order: the first entry is the least recently shown.
  private entries = new Map<string, Entry>();

  constructor(
    private readonly maxTextureBytes = CACHE_MAX_TEXTURE_BYTES,
    private readonly maxDataBytes = CACHE_MAX_DATA_BYTES,
  ) {}

  // The cached data of `key`, now in use by the caller, or null.
  take(key: string): CachedAssetData | null {
    const entry = this.entries.get(key);
    if (!entry || entry.doomed) return null;
    this.entries.delete(key);
    this.entries.set(key, entry);
    entry.users++;
    return entry.data;
  }

  // True when a showing of `key` would come from the cache.
  holds(key: string): boolean {
    const entry = this.entries.get(key);
    return !!entry && !entry.doomed;
  }

  // Adds freshly loaded data, in use by the caller. Answers false (and keeps
  // nothing) when the key is already held; the caller then owns its data.
  put(key: string, assetId: string, data: CachedAssetData): boolean {
    if (this.entries.has(key)) return false;
    this.entries.set(key, { assetId, data, users: 1, doomed: false });
    this.trim();
    return true;
  }

  // The caller no longer uses `key`'s data.
  letGo(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    entry.users = Math.max(0, entry.users - 1);
    if (entry.users === 0 && entry.doomed) this.drop(key);
    else this.trim();
  }

  // Releases every entry whose asset is not among `assetIds`.
  retainOnly(assetIds: ReadonlySet<string>): void {
    for (const [key, entry] of [...this.entries]) {
      if (assetIds.has(entry.assetId)) continue;
      if (entry.users > 0) entry.doomed = true;
      else this.drop(key);
    }
  }

  clear(): void {
    for (const key of [...this.entries.keys()]) this.drop(key);
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  assetIds(): string[] {
    return [...new Set([...this.entries.values()].map((e) => e.assetId))];
  }

  get textureBytes(): number {
    let total = 0;
    for (const e of this.entries.values()) total += e.data.textureBytes;
    return total;
  }

  // Estimated script heap of the parsed data held.
  get dataBytes(): number {
    let total = 0;
    for (const e of this.entries.values()) total += e.data.dataBytes;
    return total;
  }

  // Oldest unused entries go until both bounds hold (entries in use stay).
  private trim(): void {
    for (const [key, entry] of [...this.entries]) {
      if (this.textureBytes <= this.maxTextureBytes && this.dataBytes <= this.maxDataBytes) return;
      if (entry.users === 0) this.drop(key);
    }
  }

  private drop(key: string): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    try {
      entry.data.release();
    } catch (err) {
      console.error('Cached asset release failed:', err);
    }
  }
}

// The one cache the viewer uses for the page's life.
export const viewerAssetCache = new AssetCache();

// Minifying filters that sample a mipmap chain (the GL constants).
const MIPMAP_FILTERS = new Set([0x2700, 0x2701, 0x2702, 0x2703]);

export function usesMipmaps(minFilter: number): boolean {
  return MIPMAP_FILTERS.has(minFilter);
}

interface SizedPage {
  width?: number;
  height?: number;
  minFilter?: number;
  texture?: { getImage?(): { width: number; height: number } | null | undefined } | null;
}

// Bytes an atlas's page textures take at four a pixel, a third more with a
// mipmap chain, sized by the images uploaded (an atlas may declare no size,
// or another than its image has). Asked before the images are let go.
export function atlasTextureBytes(atlas: { pages?: SizedPage[] } | null | undefined): number {
  let total = 0;
  for (const page of atlas?.pages ?? []) {
    const image = page.texture?.getImage?.();
    const pixels = (image?.width ?? page.width ?? 0) * (image?.height ?? page.height ?? 0);
    total += usesMipmaps(page.minFilter ?? 0) ? Math.ceil((pixels * 4 * 4) / 3) : pixels * 4;
  }
  return total;
}

// V8's share per object (map, properties, elements) and per field or element.
const OBJECT_BYTES = 24;
const WORD_BYTES = 8;

// Script heap parsed skeleton data takes, estimated by walking it: a word a
// field or element, typed arrays their bytes, strings their characters. A
// file's size does not tell it (a binary file unpacks to several times more
// than the same skeleton's JSON text). The walk stops at textures and at what
// belongs to the page (elements, contexts): the texture bound counts those.
export function parsedDataBytes(root: unknown): number {
  const seen = new Set<object>();
  const todo: unknown[] = [root];
  let total = 0;
  while (todo.length > 0) {
    const value = todo.pop();
    if (typeof value === 'string') {
      total += OBJECT_BYTES + value.length;
      continue;
    }
    if (typeof value !== 'object' || value === null || seen.has(value)) continue;
    seen.add(value);
    if (ArrayBuffer.isView(value)) {
      total += OBJECT_BYTES + value.byteLength;
      continue;
    }
    if (typeof (value as { getImage?: unknown }).getImage === 'function' || (typeof EventTarget === 'function' && value instanceof EventTarget)) continue;
    if (typeof WebGLRenderingContext === 'function' && value instanceof WebGLRenderingContext) continue;
    // Present elements only: the runtimes keep id sets as sparse arrays
    // whose length runs to the largest id.
    const items = value instanceof Map ? [...value.keys(), ...value.values()] : Object.values(value);
    total += OBJECT_BYTES + items.length * WORD_BYTES;
    for (const item of items) todo.push(item);
  }
  return total;
}
