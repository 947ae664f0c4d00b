// Page images fetched and decoded off the main thread in a browser. A worker
// fetches each one, decodes it and, for 3.8 (whose atlases never say), reads
// whether its colour is premultiplied: none of it waits for the page being
// built, nor holds it up. Where no worker can fetch the file, and in the
// desktop window (WebKitGTK uploads a bitmap handed over from a worker as
// "bad image data"), it is done here.
import { authHeaders, fetchWithToken, transport } from '../bridge/runtime';

export interface PageRequest {
  id: number;
  url: string;
  headers: Record<string, string>;
  // Read the texels for premultiplied colour as well.
  texels: boolean;
}

export type PageReply =
  | { id: number; bitmap: ImageBitmap; premultiplied: boolean | null | undefined }
  | { id: number; status: number }
  | { id: number; damaged: string }
  | { id: number; unreachable: true };

// A decoded page (straight alpha), with what its texels say when they were
// read (undefined: not read); or why there is none, in words for the user.
export type DecodedPage = { bitmap: ImageBitmap; premultiplied: boolean | null | undefined } | { failed: string };

export const UNREADABLE = 'it could not be read';

// Why a file the route answered with `status` is not there, for the user.
export function statusText(status: number): string {
  return status === 404 ? 'missing' : `${UNREADABLE} (HTTP ${status})`;
}

function damagedText(why: string): string {
  // A damaged PNG may still show in an <img>, but never decodes here.
  return `the file is damaged or not an image the viewer can decode (${why.replace(/\.$/, '')})`;
}

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, (reply: PageReply | null) => void>();

// Stops using `w`: what it still had to do is done here.
function retire(w: Worker): void {
  w.terminate();
  if (worker === w) worker = null;
  for (const done of waiting.values()) done(null);
  waiting.clear();
}

// The worker, started on first use; null once it cannot be had.
function decoder(): Worker | null {
  if (worker !== undefined) return worker;
  worker = null;
  if (typeof Worker !== 'function' || transport !== 'web') return null;
  try {
    // A page that opened on an asset started it in its first script: a
    // worker waits for the main thread to start, which is busy from then on.
    const early = window.__orvaneEarly?.pageWorker;
    if (window.__orvaneEarly) window.__orvaneEarly.pageWorker = null;
    const started = early ?? new Worker(new URL('./pageDecode.worker.ts', import.meta.url), { type: 'module' });
    started.onmessage = (e: MessageEvent<PageReply>) => {
      const done = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      done?.(e.data);
    };
    // A worker that did not start (or broke) hands everything back here.
    started.onerror = () => retire(started);
    worker = started;
  } catch {
    worker = null;
  }
  return worker;
}

async function decodeHere(url: string): Promise<DecodedPage> {
  let res: Response;
  try {
    res = await fetchWithToken(url);
  } catch {
    return { failed: UNREADABLE };
  }
  if (!res.ok) return { failed: statusText(res.status) };
  try {
    return { bitmap: await createImageBitmap(await res.blob(), { premultiplyAlpha: 'none' }), premultiplied: undefined };
  } catch (err) {
    return { failed: damagedText(err instanceof Error ? err.message : String(err)) };
  }
}

// The page image at `url` (on this page's origin), decoded; its texels read
// too when `texels` and a worker does it.
export async function decodePage(url: string, texels: boolean): Promise<DecodedPage> {
  const w = decoder();
  if (!w) return decodeHere(url);
  const reply = await new Promise<PageReply | null>((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    w.postMessage({ id, url: new URL(url, location.href).href, headers: authHeaders(), texels } satisfies PageRequest);
  });
  if (!reply || 'unreachable' in reply) {
    // Files this worker cannot reach stay so: the rest are fetched here.
    if (reply) retire(w);
    return decodeHere(url);
  }
  if ('status' in reply) return { failed: statusText(reply.status) };
  if ('damaged' in reply) return { failed: damagedText(reply.damaged) };
  return { bitmap: reply.bitmap, premultiplied: reply.premultiplied };
}
