// Page images fetched and decoded off the main thread in a browser. A worker
// fetches each one, decodes it and, for 3.8 (whose atlases never say), reads
// whether its colour is premultiplied: none of it waits for the page being
// built, nor holds it up. Where no worker can fetch the file, and in the
// desktop window (WebKitGTK uploads a bitmap handed over from a worker as
// "bad image data"), the page does it itself (assetFetch.ts).
import { authHeaders, transport } from '../bridge/runtime';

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

// What the worker made of a page image: the image, or why there is none.
export type PageAnswer = Exclude<PageReply, { unreachable: true }>;

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, (reply: PageReply | null) => void>();

// Stops using `w`: what it still had to do goes back to the page.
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
    // A worker that did not start (or broke) hands everything back to the page.
    started.onerror = () => retire(started);
    worker = started;
  } catch {
    worker = null;
  }
  return worker;
}

// The worker's answer for the page image at `url` (on this page's origin),
// its texels read too when `texels`; null where no worker can do it, and the
// page does it itself.
export async function decodeOnWorker(url: string, texels: boolean): Promise<PageAnswer | null> {
  const w = decoder();
  if (!w) return null;
  const reply = await new Promise<PageReply | null>((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    w.postMessage({ id, url: new URL(url, location.href).href, headers: authHeaders(), texels } satisfies PageRequest);
  });
  // Files this worker cannot reach stay so: the page fetches the rest itself.
  if (!reply || 'unreachable' in reply) {
    if (reply) retire(w);
    return null;
  }
  return reply;
}
