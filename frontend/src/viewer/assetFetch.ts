// An asset's files for its first showing, requested all at once: skeleton and
// atlas together as soon as the switch starts (while the runtime chunk may
// still be on its way), every page image as soon as the atlas names them, and
// each image decoded off the main thread. A switch asks for its files early
// (`prefetchAssetFiles`); the player takes the same requests (`takeAssetFiles`).
import type { SpineMetadata } from '../bridge/records';
import { fetchWithToken } from '../bridge/runtime';
import { atlasNameMarksPma, escapeSegments, fallbackPageUrl, urlBaseOf, pageImageLines, pageNamesBeside, safeDecode, segmentedAssetUrl } from './assetFiles';
import { loadSpineRuntime, runtimeLineFor } from './runtimeLoader';
import { assetCacheKey, viewerAssetCache } from './assetCache';
import { decodeOnWorker } from './pageDecoder';
import { texelsHere, verdictOfPages } from './pageImageCheck';

export interface AssetFiles {
  // URL the atlas is read from, and the page images resolved against it.
  readonly atlasUrl: string;
  readonly skeletonUrl: string;
  readonly atlasText: Promise<string>;
  readonly skeleton: Promise<string | Uint8Array>;
  // The image URLs the atlas names, in page order, paired with the name.
  readonly pages: Promise<{ name: string; url: string }[]>;
  // The decoded image at one of those URLs.
  image(url: string): Promise<ImageBitmap>;
  // Whether the page images at these URLs hold premultiplied colour, as
  // their texels say (read off the main thread where they could be); their
  // images must still be open.
  pagesPremultiplied(urls: readonly string[]): Promise<boolean>;
}

// A file the route did not answer with its bytes.
export class FileFetchError extends Error {
  // Why, in words for the user: "missing", or a phrase.
  constructor(
    readonly url: string,
    readonly reason = 'it could not be read',
  ) {
    super(`could not fetch ${url}`);
  }
}

// The browser shell answers asset files only to requests carrying its token.
async function fetchOk(url: string): Promise<Response> {
  let res: Response;
  try {
    res = await fetchWithToken(url);
  } catch {
    throw new FileFetchError(url);
  }
  if (!res.ok) throw new FileFetchError(url, statusText(res.status));
  return res;
}

// Why a file the route answered with `status` is not there, for the user.
function statusText(status: number): string {
  return status === 404 ? 'missing' : `it could not be read (HTTP ${status})`;
}

// A damaged PNG may still show in an <img>, but never decodes here.
function damaged(url: string, why: string): FileFetchError {
  return new FileFetchError(url, `the file is damaged or not an image the viewer can decode (${why.replace(/\.$/, '')})`);
}

// Straight alpha as the file holds it: the players choose how to blend.
async function fetchBitmap(url: string): Promise<ImageBitmap> {
  const blob = await (await fetchOk(url)).blob();
  try {
    return await createImageBitmap(blob, { premultiplyAlpha: 'none' });
  } catch (err) {
    throw damaged(url, err instanceof Error ? err.message : String(err));
  }
}

// A page image decoded, with what its texels say when the worker read them
// (undefined: not read).
interface DecodedPage {
  bitmap: ImageBitmap;
  premultiplied: boolean | null | undefined;
}

async function decodedPage(url: string, texels: boolean): Promise<DecodedPage> {
  const reply = await decodeOnWorker(url, texels);
  if (!reply) return { bitmap: await fetchBitmap(url), premultiplied: undefined };
  if ('status' in reply) throw new FileFetchError(url, statusText(reply.status));
  if ('damaged' in reply) throw damaged(url, reply.damaged);
  return { bitmap: reply.bitmap, premultiplied: reply.premultiplied };
}

// Page names of a 4.x-style atlas: the first line of each blank-line
// separated block (the runtimes read them so).
export function atlasPageNames(atlasText: string): string[] {
  const names: string[] = [];
  let blockStart = true;
  for (const raw of atlasText.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (line === '') {
      blockStart = true;
      continue;
    }
    if (blockStart) names.push(line);
    blockStart = false;
  }
  return names;
}

// Where each line's player looks for a page image the atlas names.
function pageUrl(line: string, atlasUrl: string, name: string): string {
  return line === '3.8' ? escapeSegments(urlBaseOf(safeDecode(atlasUrl))) + escapeSegments(name) : urlBaseOf(atlasUrl) + name;
}

// Every page image of an atlas, where its line's player looks for it.
function pageUrls(line: string, atlasUrl: string, atlasText: string): { name: string; url: string }[] {
  const names = line === '3.8' ? pageImageLines(atlasText) : atlasPageNames(atlasText);
  if (line === '3.8' && names.length === 0) return [{ name: '', url: fallbackPageUrl(atlasUrl) }];
  return names.map((name) => ({ name, url: pageUrl(line, atlasUrl, name) }));
}

// A fresh request of every file of `asset`, shared with no player.
export function requestFiles(asset: SpineMetadata, line: string): AssetFiles {
  // 3.8 reads the record's URLs as they are; 4.x walks folders of the decoded path.
  const atlasUrl = line === '3.8' ? (asset.atlasFile?.url ?? '') : segmentedAssetUrl(asset.atlasFile?.url ?? '');
  const skeletonUrl = line === '3.8' ? (asset.skelFile?.url ?? '') : segmentedAssetUrl(asset.skelFile?.url ?? '');
  // 3.8 atlases never say whether their pages are premultiplied, unless by
  // their file name: the worker reads the texels while it has the image.
  const texels = line === '3.8' && !atlasNameMarksPma(asset.atlasFile?.name);
  const images = new Map<string, Promise<DecodedPage>>();
  const decoded = (url: string) => {
    let p = images.get(url);
    if (!p) {
      images.set(url, (p = decodedPage(url, texels)));
      // Nobody may wait for it (the switch moved on): no unhandled rejection.
      p.catch(() => {});
    }
    return p;
  };
  const image = async (url: string) => (await decoded(url)).bitmap;
  const premultipliedAt = async (url: string) => {
    const page = await decoded(url).catch(() => null);
    if (!page) return null;
    return page.premultiplied !== undefined ? page.premultiplied : texelsHere(page.bitmap);
  };
  const pagesPremultiplied = async (urls: readonly string[]) => verdictOfPages(await Promise.all(urls.map(premultipliedAt)));
  const atlasText = fetchOk(atlasUrl).then((r) => r.text());
  const skeleton: Promise<string | Uint8Array> = fetchOk(skeletonUrl).then(async (r) => (asset.isBinary ? new Uint8Array(await r.arrayBuffer()) : r.text()));
  // The scan found the atlas's page images: asked for at once, they need not
  // wait for the atlas to be read here (which waits for the main thread). An
  // atlas changed since then may name others; those it no longer names are
  // let go.
  const guessed = pageNamesBeside(asset.atlasFile?.path ?? '', (asset.pngFiles ?? []).map((f) => f.path)).map((name) => pageUrl(line, atlasUrl, name));
  for (const url of guessed) void decoded(url);
  const pages = atlasText.then((text) => {
    const list = pageUrls(line, atlasUrl, text);
    for (const page of list) void decoded(page.url);
    for (const url of guessed) {
      if (list.some((page) => page.url === url)) continue;
      void images.get(url)?.then((page) => page.bitmap.close(), () => {});
      images.delete(url);
    }
    return list;
  });
  for (const p of [atlasText, skeleton, pages]) p.catch(() => {});
  return { atlasUrl, skeletonUrl, atlasText, skeleton, pages, image, pagesPremultiplied };
}

interface Disposable {
  dispose(): void;
}

let onePixel: ImageData | null = null;
const standIn = () => (onePixel ??= new ImageData(1, 1));

// A player's asset manager: what it loaded for one asset (page textures by
// URL, the atlas that frees its own textures, the decoded images behind
// them), freed together when the player or the cache lets go of it.
export class LoadedAssets {
  readonly textures = new Map<string, Disposable>();
  private readonly held: Disposable[] = [];
  private readonly images: ImageBitmap[] = [];

  hold(item: Disposable): void {
    this.held.push(item);
  }

  holdImages(images: readonly ImageBitmap[]): void {
    this.images.push(...images);
  }

  // The page images are on the GPU: a texture needs its image again only to
  // upload it after a lost context, and the viewer then loads the asset anew
  // (see contextLoss.ts). The textures keep a one-pixel stand-in, so that the
  // runtime's own restore finds something to upload, and the images go.
  letGoOfImages(textures: Iterable<unknown>): void {
    for (const texture of textures) {
      if (texture && typeof texture === 'object' && '_image' in texture) (texture as { _image: unknown })._image = standIn();
    }
    for (const image of this.images) image.close();
    this.images.length = 0;
  }

  dispose(): void {
    for (const item of [...this.textures.values(), ...this.held]) {
      try {
        item.dispose();
      } catch (err) {
        console.error('Asset release failed:', err);
      }
    }
    this.textures.clear();
    this.held.length = 0;
    for (const image of this.images) image.close();
    this.images.length = 0;
  }
}

// Requests made ahead of their player, by asset id; the player takes them.
const early = new Map<string, { key: string; files: AssetFiles }>();
const EARLY_MAX = 4;

function filesKey(asset: SpineMetadata): string {
  return [asset.atlasFile?.url ?? '', asset.skelFile?.url ?? '', asset.isBinary ? 'b' : 't'].join('\u0000');
}

// Starts fetching the files of `asset` for a player that will soon ask.
export function prefetchAssetFiles(asset: SpineMetadata): void {
  const line = runtimeLineFor(asset.version);
  if (!line || !asset.atlasFile?.url || !asset.skelFile?.url) return;
  const key = filesKey(asset);
  if (early.get(asset.id)?.key === key) return;
  early.delete(asset.id);
  early.set(asset.id, { key, files: requestFiles(asset, line) });
  // Only the latest few switches can still want theirs.
  while (early.size > EARLY_MAX) early.delete(early.keys().next().value as string);
}

// Resolves once the files fetched ahead for `asset` have had their page
// images asked for (or failed), or at once when none are on their way. Work
// that holds the main thread long (making a canvas context) waits for it, so
// that the images travel meanwhile instead of after it.
export function pagesRequested(asset: SpineMetadata): Promise<void> {
  const ahead = early.get(asset.id);
  if (!ahead || ahead.key !== filesKey(asset)) return Promise.resolve();
  return ahead.files.pages.then(
    () => {},
    () => {},
  );
}

// The files of `asset`: those fetched ahead, else requested now.
export function takeAssetFiles(asset: SpineMetadata, line: string): AssetFiles {
  const ahead = early.get(asset.id);
  early.delete(asset.id);
  if (ahead && ahead.key === filesKey(asset)) return ahead.files;
  return requestFiles(asset, line);
}

// Everything a first showing of `asset` waits for, started now: its runtime
// chunk and, unless the cache holds it, its files.
export function prepareShowing(asset: SpineMetadata): void {
  const line = runtimeLineFor(asset.version);
  if (!line) return;
  void loadSpineRuntime(asset.version);
  if (!viewerAssetCache.holds(assetCacheKey(asset, line))) prefetchAssetFiles(asset);
}
