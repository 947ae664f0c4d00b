// A bare DevTools socket to one page (or the browser): commands only, no
// domain enabled, so the browser keeps and does nothing on the driver's
// behalf (Playwright's sessions keep response bodies and the objects its
// handles point at, and copy every request body they see).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { CHROMIUM_ARGS, ROOT } from '../../frontend/e2e/harness.mjs';
import { childPids } from './cpu.mjs';

const require = createRequire(join(ROOT, 'frontend/package.json'));
export const { chromium } = require('playwright-core');
// Node before 22 has no WebSocket of its own; Playwright brings one.
const Socket = globalThis.WebSocket ?? require('playwright-core/lib/utilsBundle').ws;

// Opens the page target whose URL starts with `urlPrefix` on the browser
// listening at `port`; resolves with { send, evaluate, close }.
export async function openPageSocket(port, urlPrefix) {
  const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
  const target = targets.find((t) => t.type === 'page' && t.url.startsWith(urlPrefix));
  if (!target) throw new Error(`no page at ${urlPrefix}`);
  return openSocket(target.webSocketDebuggerUrl);
}

// Opens the DevTools endpoint at `wsUrl` (a page's, or the browser's own).
export async function openSocket(wsUrl) {
  const ws = new Socket(wsUrl);
  await new Promise((resolve, reject) => {
    ws.addEventListener('open', resolve);
    ws.addEventListener('error', () => reject(new Error('DevTools socket failed')));
  });
  let nextId = 1;
  const waiting = new Map();
  ws.addEventListener('message', (ev) => {
    const msg = JSON.parse(String(ev.data));
    const call = waiting.get(msg.id);
    if (!call) return;
    waiting.delete(msg.id);
    if (msg.error) call.reject(new Error(`${call.method}: ${msg.error.message}`));
    else call.resolve(msg.result);
  });
  const send = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { method, resolve, reject });
      ws.send(JSON.stringify({ id, method, params }));
    });
  // The value of a page expression (awaited), copied out: no handle stays.
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`page: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  return { send, evaluate, close: () => ws.close() };
}

// Chromium with a DevTools port, so that a page can be driven after
// Playwright has gone; resolves with the process and the port.
export async function startBrowser(profile) {
  const proc = spawn('/usr/bin/chromium', [...CHROMIUM_ARGS, '--remote-debugging-port=0', `--user-data-dir=${profile}`, '--window-size=1400,900', 'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('Chromium gave no DevTools address')), 30000);
    createInterface({ input: proc.stderr }).on('line', (line) => {
      const m = /DevTools listening on (ws:\S+)/.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
  });
  return { proc, url, port: Number(new URL(url).port) };
}

// Resident memory in MiB of a process, from /proc.
export function rssMiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// Summed resident memory of the browser's processes of one kind.
export function browserKindMiB(browserPid, kind) {
  const todo = [browserPid];
  let total = 0;
  while (todo.length) {
    const pid = todo.pop();
    todo.push(...childPids(pid, ''));
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(`--type=${kind}`)) total += rssMiB(pid);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}
