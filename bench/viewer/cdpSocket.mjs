// A bare DevTools socket to one page: commands only, no domain enabled, so
// the browser keeps nothing on the driver's behalf (Playwright's sessions
// keep response bodies and the objects its handles point at).
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { ROOT } from '../../frontend/e2e/harness.mjs';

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
  const ws = new Socket(target.webSocketDebuggerUrl);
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
