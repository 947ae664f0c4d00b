// The page's side of the bridge: calls, events and window operations over
// whichever transport the shell offers (the desktop web view's message
// handler, or HTTP and Server-Sent Events in a browser).

import { get, writable } from 'svelte/store';

type Listener = (...data: unknown[]) => void;

// The browser shell's link to its back end: `lost` when the event stream
// broke unasked, `stopped` when the page asked the application to quit,
// `refused` when the page was opened without its token.
export type ConnectionState = 'live' | 'lost' | 'stopped' | 'refused';
export const connection = writable<ConnectionState>('live');

interface DesktopHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { orvane?: DesktopHandler } };
    __orvane?: {
      resolve(id: number, ok: boolean, value: unknown): void;
      event(name: string, data: unknown[]): void;
    };
    // Requests index.html made before this code ran: calls without
    // arguments, by name, and the event stream; for a page that opens on an
    // asset, its runtime line, its canvas (viewer/earlyCanvas.ts) and the
    // page-image worker (viewer/pageDecoder.ts).
    __orvaneEarly?: {
      calls: Record<string, Promise<{ result?: unknown; error?: string }>>;
      events?: Promise<Response>;
      runtime?: string;
      canvas?: import('../viewer/earlyCanvas').EarlyCanvas | null;
      pageWorker?: Worker | null;
    };
  }
}

const listeners = new Map<string, Set<Listener>>();
const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
let nextId = 1;

function desktopHandler(): DesktopHandler | undefined {
  return typeof window !== 'undefined' ? window.webkit?.messageHandlers?.orvane : undefined;
}

export const transport: 'desktop' | 'web' = desktopHandler() ? 'desktop' : 'web';

function deliver(name: string, data: unknown[]): void {
  const set = listeners.get(name);
  if (!set) return;
  for (const fn of [...set]) {
    try {
      fn(...data);
    } catch (err) {
      console.error(`listener of ${name} failed:`, err);
    }
  }
}

let readyPromise: Promise<void> | null = null;

// Resolves once events can arrive (the browser's event stream is open).
export function ready(): Promise<void> {
  if (readyPromise) return readyPromise;
  if (transport === 'desktop') {
    window.__orvane = {
      resolve(id, ok, value) {
        const p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        if (ok) p.resolve(value);
        else p.reject(new Error(String(value)));
      },
      event: deliver,
    };
    readyPromise = Promise.resolve();
    return readyPromise;
  }
  readyPromise = new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 3000);
    openStream(() => {
      clearTimeout(timer);
      resolve();
    });
  });
  return readyPromise;
}

// Which back-end process serves this page: a reload is due only when another
// one answers at the address (a restart), not when this one still does.
let instance: string | null = null;

// The event stream; `settled` runs once it opened or failed. Read through
// fetch, not EventSource, so that it carries the token header like a call.
function openStream(settled: () => void = () => {}): void {
  if (!token) {
    settled();
    connection.set('refused');
    return;
  }
  (takeEarlyStream() ?? fetch('/__orvane/events', { headers: authHeaders(), cache: 'no-store' }))
    .then(async (res) => {
      if (!res.ok || !res.body) throw new Error(`event stream refused: ${res.status}`);
      streamOpened(settled);
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffered = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffered += value;
        let end: number;
        while ((end = buffered.indexOf('\n\n')) >= 0) {
          const block = buffered.slice(0, end);
          buffered = buffered.slice(end + 2);
          const data = block
            .split('\n')
            .filter((line) => line.startsWith('data:'))
            .map((line) => line.slice(5).replace(/^ /, ''))
            .join('\n');
          if (data) deliverMessage(data);
        }
      }
      throw new Error('event stream ended');
    })
    // The stream ends only when the back end goes away: watch the address.
    .catch(() => {
      settled();
      backEndGone();
    });
}

function streamOpened(settled: () => void): void {
  settled();
  connection.update((state) => (state === 'lost' ? 'live' : state));
  // A stream reopened after a loss may already reach a restarted process
  // at the same address: that one needs the reload too.
  call<string>('shell.Instance.Id')
    .then((id) => {
      if (instance === null) instance = id;
      else if (id !== instance) window.location.reload();
    })
    .catch(() => {});
}

function deliverMessage(data: string): void {
  try {
    const msg = JSON.parse(data) as { name: string; data: unknown[] };
    deliver(msg.name, Array.isArray(msg.data) ? msg.data : [msg.data]);
  } catch (err) {
    console.error('bad event:', err);
  }
}

// The token the browser shell was opened with: its printed address carries
// it in the fragment, which no request sends. It is sent as a header with
// every call, the event stream and asset fetches, and never in a cookie (a
// host's cookies reach all its ports). Kept for the tab (session storage is
// per origin) so a reload still works, and taken out of the address bar.
const TOKEN_KEY = 'orvane-token';

function pageToken(): string | null {
  try {
    const fromAddress =
      new URLSearchParams(window.location.hash.slice(1)).get('token') ??
      new URLSearchParams(window.location.search).get('token');
    if (fromAddress) {
      sessionStorage.setItem(TOKEN_KEY, fromAddress);
      const url = new URL(window.location.href);
      url.hash = '';
      url.searchParams.delete('token');
      history.replaceState(history.state, '', url.pathname + url.search);
    }
    return fromAddress ?? sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

const token: string | null = transport === 'web' && typeof window !== 'undefined' ? pageToken() : null;

// An address with another token opened in this tab replaces the page.
if (transport === 'web' && typeof window !== 'undefined') {
  window.addEventListener('hashchange', () => {
    if (new URLSearchParams(window.location.hash.slice(1)).get('token')) window.location.reload();
  });
}

// The headers of a request to the back end: the token in a browser, and the
// body's type when there is one.
export function authHeaders(type?: string): Record<string, string> {
  const headers: Record<string, string> = type ? { 'Content-Type': type } : {};
  if (transport === 'web' && token) headers['X-Orvane-Token'] = token;
  return headers;
}

// A refused request's reason: refusals (past a limit too) carry it as JSON.
async function refusal(res: Response, what: string): Promise<Error> {
  const answer = (await res.json().catch(() => null)) as { error?: string } | null;
  return new Error(answer?.error ?? `${what}: ${res.status}`);
}

// A GET of this page's origin that carries the token (asset files are
// refused without it).
export function fetchWithToken(url: string): Promise<Response> {
  return fetch(url, { headers: authHeaders(), credentials: 'omit' });
}

// How often a gone back end's address is asked again.
const RETRY_MS = 1000;
let watching = false;

function backEndGone(): void {
  connection.update((state) => (state === 'stopped' ? state : 'lost'));
  if (watching) return;
  watching = true;
  const retry = async () => {
    // Only an instance that accepts this page's token counts as back.
    const id = await call<string>('shell.Instance.Id').catch(() => null);
    if (id !== null && id !== instance) {
      window.location.reload();
      return;
    }
    // This very process answered (a stream broke, or a stop is still under
    // way): listen again; a stopped one is left to go.
    if (id !== null && get(connection) === 'lost') {
      watching = false;
      openStream();
      return;
    }
    setTimeout(retry, RETRY_MS);
  };
  setTimeout(retry, RETRY_MS);
}

// The page is about to ask the application to end: what follows is a stop,
// not a lost connection.
export function expectStop(): void {
  connection.set('stopped');
}

// Bodies a leaving page may still send: browsers cap what outlives the page.
const KEEPALIVE_BYTES = 60 * 1024;

async function post(path: string, body: unknown, leaving = false): Promise<{ result?: unknown; error?: string }> {
  const json = JSON.stringify(body);
  const res = await fetch(path, {
    method: 'POST',
    headers: authHeaders('application/json'),
    credentials: 'omit',
    body: json,
    keepalive: leaving && json.length <= KEEPALIVE_BYTES,
  });
  if (!res.ok) throw await refusal(res, 'bridge request failed');
  return res.json();
}

// Browser shell only: sends one dropped file into this run's upload folder,
// under the drop's batch name and its path relative to what was dropped.
export async function uploadFile(batch: string, path: string, body: Blob): Promise<{ path: string; folder: string }> {
  const query = `batch=${encodeURIComponent(batch)}&path=${encodeURIComponent(path)}`;
  const res = await fetch(`/__orvane/upload?${query}`, { method: 'POST', headers: authHeaders('application/octet-stream'), credentials: 'omit', body });
  if (!res.ok) throw await refusal(res, 'upload failed');
  const answer = (await res.json().catch(() => null)) as { result?: { path: string; folder: string } } | null;
  if (!answer?.result) throw new Error(`upload failed: ${res.status}`);
  return answer.result;
}

// Posts raw bytes to a back-end route of the desktop shell (an export's
// frames; a browser sends them over the frame socket, at a third of the
// cost of a post); a refusal rejects with its reason. The bytes are copied
// before this returns: the caller may fill `body` again at once.
export async function postBytes(path: string, body: Uint8Array<ArrayBuffer>): Promise<void> {
  const res = await fetch(path, { method: 'POST', headers: authHeaders('application/octet-stream'), credentials: 'omit', body: body.slice() });
  if (!res.ok) throw await refusal(res, 'request failed');
}

// A WebSocket to a route of the browser shell. A handshake can carry no
// header of the page's own, so the token travels in the protocol list
// beside `protocol`, the one the shell answers with.
export function openBackEndSocket(path: string, protocol: string): WebSocket {
  const url = new URL(path, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return new WebSocket(url, [protocol, `token.${token ?? ''}`]);
}

// Fetches a back-end route's bytes with this page's credentials.
export async function fetchBytes(path: string): Promise<Blob> {
  const res = await fetchWithToken(path);
  if (!res.ok) throw new Error(`download failed: ${res.status}`);
  return res.blob();
}

// Calls a bound method "namespace.Type.Method" with positional arguments.
export function call<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  return callOut<T>(false, name, args);
}

// A call made while the page goes away (reload, close): in a browser it is
// sent so that it outlives the page where the body allows.
export function callWhileLeaving<T = unknown>(name: string, ...args: unknown[]): Promise<T> {
  return callOut<T>(true, name, args);
}

function callOut<T>(leaving: boolean, name: string, args: unknown[]): Promise<T> {
  const handler = desktopHandler();
  if (handler) {
    return new Promise<T>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
      handler.postMessage(JSON.stringify({ kind: 'call', id, name, args }));
    });
  }
  // An early answer serves the first such call; a failed early request is made again.
  const early = args.length === 0 && !leaving ? takeEarly(name) : undefined;
  const answer = early ? early.catch(() => post('/__orvane/call', { name, args })) : post('/__orvane/call', { name, args }, leaving);
  return answer.then((r) => {
    if (r.error !== undefined) throw new Error(r.error);
    return (r.result ?? null) as T;
  });
}

function takeEarly(name: string): Promise<{ result?: unknown; error?: string }> | undefined {
  const calls = typeof window !== 'undefined' ? window.__orvaneEarly?.calls : undefined;
  const answer = calls?.[name];
  if (answer) delete calls[name];
  return answer;
}

function takeEarlyStream(): Promise<Response> | undefined {
  const early = typeof window !== 'undefined' ? window.__orvaneEarly : undefined;
  const stream = early?.events;
  if (early) early.events = undefined;
  return stream;
}

// Subscribes for every delivery; the returned function ends the subscription.
export function EventsOn(name: string, callback: Listener): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  const fn: Listener = (...data) => callback(...data);
  set.add(fn);
  return () => {
    listeners.get(name)?.delete(fn);
  };
}

// Emits to the back end, which hands the event back to every page listener.
export function EventsEmit(name: string, ...data: unknown[]): void {
  const handler = desktopHandler();
  if (handler) {
    handler.postMessage(JSON.stringify({ kind: 'emit', name, data }));
    return;
  }
  post('/__orvane/emit', { name, data }).catch((err) => console.error('emit failed:', err));
}

function windowOp(op: string, arg?: string): void {
  const handler = desktopHandler();
  if (handler) handler.postMessage(JSON.stringify({ kind: 'window', op, arg }));
}

export function WindowMaximise(): void {
  windowOp('maximise');
}
export function WindowMinimise(): void {
  windowOp('minimise');
}
export function Quit(): void {
  if (transport === 'desktop') {
    windowOp('quit');
    return;
  }
  expectStop();
  call('shell.Window.Quit').catch(() => {});
}
export function BrowserOpenURL(url: string): void {
  if (transport === 'desktop') windowOp('open_url', url);
  else window.open(url, '_blank', 'noopener');
}

// In the desktop window, pressing on an element marked data-window-drag (and
// not on a control inside it) moves the window.
if (transport === 'desktop' && typeof document !== 'undefined') {
  document.addEventListener('mousedown', (ev) => {
    if (ev.button !== 0 || !(ev.target instanceof Element)) return;
    const region = ev.target.closest('[data-window-drag]');
    if (!region || ev.target.closest('button, input, select, textarea, a, [role="button"]')) return;
    windowOp('drag');
  });
}

// The browser shell asks for its URL openings through an event.
if (transport === 'web' && typeof window !== 'undefined') {
  EventsOn('orvane:open_url', (url) => window.open(String(url), '_blank', 'noopener'));
}
