// Page images checked before a skeleton is set up: decodable or not, and
// (3.8) premultiplied or not. The work runs in a worker; where none starts,
// or where it cannot reach the asset URLs, it runs here in small steps.
import PageImageWorker from './pageImages.worker?worker&inline';
import { inspectPageImage, type PageReport } from './pageImageCheck';

let worker: Worker | null | undefined;
let lastId = 0;
const waiting = new Map<number, (reports: PageReport[] | null) => void>();

function pageWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new PageImageWorker();
    worker.onmessage = (event: MessageEvent<{ id: number; reports: PageReport[] }>) => {
      waiting.get(event.data.id)?.(event.data.reports);
      waiting.delete(event.data.id);
    };
    worker.onerror = () => {
      // A worker that cannot run hands everything back to the page.
      worker = null;
      for (const done of waiting.values()) done(null);
      waiting.clear();
    };
  } catch {
    worker = null;
  }
  return worker;
}

const yieldToPage = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function onThisThread(urls: string[], samplePma: boolean): Promise<PageReport[]> {
  return Promise.all(urls.map((url) => inspectPageImage(url, samplePma, yieldToPage)));
}

function inWorker(urls: string[], samplePma: boolean): Promise<PageReport[] | null> {
  const w = pageWorker();
  if (!w) return Promise.resolve(null);
  return new Promise((resolve) => {
    const id = ++lastId;
    waiting.set(id, resolve);
    w.postMessage({ id, urls, samplePma });
  });
}

// A check that has not answered by then tells nothing, so that a request
// that never ends cannot hold the load up.
const GIVE_UP_MS = 30000;

// One report per URL, in order. Never rejects; a URL that cannot be reached
// from either thread, or not in time, reports no problem (the runtime's own
// load decides).
export function checkPageImages(urls: readonly string[], samplePma: boolean): Promise<PageReport[]> {
  const unknown = urls.map((url): PageReport => ({ url, problem: null, premultiplied: null }));
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(unknown), GIVE_UP_MS);
    void checkAll(urls, samplePma).then((reports) => {
      clearTimeout(timer);
      resolve(reports);
    });
  });
}

async function checkAll(urls: readonly string[], samplePma: boolean): Promise<PageReport[]> {
  const absolute = urls.map((url) => new URL(url, location.href).href);
  const reports = (await inWorker(absolute, samplePma)) ?? (await onThisThread(absolute, samplePma));
  const retry = reports.filter((r) => r.unreachable).map((r) => r.url);
  if (retry.length === 0) return reports;
  const again = new Map((await onThisThread(retry, samplePma)).map((r) => [r.url, r]));
  return reports.map((r) => again.get(r.url) ?? r);
}
