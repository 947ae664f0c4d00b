// Where a fresh page spends its time from navigation to the first drawn frame
// of the asset it shows at start (the back end already holds the asset as its
// session, as after a reload): every request with its start and end (bridge
// calls by name), the main thread's script compile and evaluation per file,
// its longest tasks, and the moments the page mounted, listed its assets and
// drew. Writes the whole Chrome trace too when given a path.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/profile-start.mjs [line] [trace.json]
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer } from '../../frontend/e2e/harness.mjs';
import { importFolder, lineFolder } from '../../frontend/e2e/viewerSteps.mjs';

const line = process.argv[2] ?? '4.1';
const tracePath = process.argv[3] ?? join(mkdtempSync(join(tmpdir(), 'orvane-trace-')), 'start.json');
const VIEWPORT = { width: 1400, height: 900 };

// Notes the first WebGL draw into a viewer canvas and when the asset list shows.
function probe() {
  window.__firstDrawAt = null;
  window.__interactiveAt = null;
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawElements', 'drawArrays']) {
      const original = proto[name];
      proto[name] = function (...args) {
        if (this.canvas.dataset?.kind !== undefined) window.__firstDrawAt ??= performance.now();
        return original.apply(this, args);
      };
    }
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (...args) {
      const t = performance.now();
      const ctx = getContext.apply(this, args);
      if (this.dataset?.kind !== undefined) (window.__contexts ??= []).push([Math.round(t), Math.round(performance.now() - t), args[0]]);
      return ctx;
    };
  }
  new MutationObserver((_, observer) => {
    window.__mountedAt ??= document.querySelector('.window-root') ? performance.now() : null;
    if (!document.querySelector('[data-char-id]')) return;
    window.__interactiveAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-start-'));
const server = await startServer();
const browser = await launchBrowser();
try {
  const setup = await browser.newContext({ viewport: VIEWPORT });
  const first = await setup.newPage();
  await first.goto(server.url);
  await first.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(first, lineFolder(root, line));
  await first.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 60000 });
  await setup.close();

  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript(probe);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const requests = new Map();
  let navStart = 0;
  cdp.on('Network.requestWillBeSent', (e) => {
    navStart ||= e.timestamp;
    let name = new URL(e.request.url).pathname;
    if (name.length > 60) name = `…${name.slice(-57)}`;
    if (e.request.postData && name === '/__orvane/call') name = `call ${JSON.parse(e.request.postData).name}`;
    requests.set(e.requestId, { name, start: e.timestamp, end: null, size: 0 });
  });
  cdp.on('Network.loadingFinished', (e) => {
    const r = requests.get(e.requestId);
    if (r) Object.assign(r, { end: e.timestamp, size: e.encodedDataLength });
  });
  cdp.on('Network.responseReceived', (e) => {
    const r = requests.get(e.requestId);
    if (r) r.response = e.timestamp;
  });
  await browser.startTracing(page, {
    path: tracePath,
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing', 'loading', 'toplevel', ...(process.env.TRACE_CATEGORIES ?? '').split(',').filter(Boolean)],
  });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  const t0 = Date.now();
  await page.goto(server.url);
  await page.waitForFunction(() => window.__firstDrawAt !== null, null, { timeout: 60000, polling: 50 });
  const marks = await page.evaluate(() => ({
    mounted: window.__mountedAt,
    interactive: window.__interactiveAt,
    firstDraw: window.__firstDrawAt,
    contexts: window.__contexts,
    domContentLoaded: performance.timing.domContentLoadedEventEnd - performance.timing.navigationStart,
  }));
  const { profile } = await cdp.send('Profiler.stop');
  await browser.stopTracing();
  writeFileSync(tracePath.replace(/\.json$/, '') + '.cpuprofile', JSON.stringify(profile));
  console.log(`wall ${Date.now() - t0} ms; page marks (ms from navigation):`, JSON.stringify(marks));

  const ms = (t) => (t ? Math.round((t - navStart) * 1000) : '-');
  console.log('\nrequests (ms from the first request): start → response → end, bytes');
  for (const r of [...requests.values()].sort((a, b) => a.start - b.start)) console.log(`${String(ms(r.start)).padStart(6)} ${String(ms(r.response)).padStart(6)} ${String(ms(r.end)).padStart(6)} ${String(r.size).padStart(8)}  ${r.name}`);

  // Main-thread work of the renderer, from the trace.
  const { traceEvents } = JSON.parse(readFileSync(tracePath, 'utf8'));
  // The page's own navigation (not the blank page it replaced) names its renderer.
  const navigation = traceEvents.find((e) => e.name === 'navigationStart' && e.args?.data?.isLoadingMainFrame && e.args.data.documentLoaderURL?.includes('127.0.0.1'));
  const nav = navigation?.ts ?? traceEvents.find((e) => e.name === 'TracingStartedInBrowser')?.ts;
  const main = traceEvents.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === navigation?.pid);
  const onMain = traceEvents.filter((e) => main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X');
  const rel = (e) => Math.round((e.ts - nav) / 1000);
  console.log('\nscript work on the main thread: at (ms from navigation), duration, file');
  for (const e of onMain.filter((e) => ['EvaluateScript', 'v8.compileModule', 'v8.evaluateModule', 'v8.compile', 'CompileScript'].includes(e.name) && e.dur > 2000)) {
    console.log(`${String(rel(e)).padStart(6)} ${String(Math.round(e.dur / 1000)).padStart(6)}  ${e.name} ${(e.args?.data?.url ?? e.args?.fileName ?? '').split('/').pop()}`);
  }
  console.log('\nlongest main-thread tasks: at, duration');
  const tasks = onMain.filter((e) => e.name === 'ThreadControllerImpl::RunTask' && e.dur > 30000).sort((a, b) => b.dur - a.dur).slice(0, 15);
  for (const e of tasks.sort((a, b) => a.ts - b.ts)) {
    const inside = onMain.filter((x) => x.ts >= e.ts && x.ts + x.dur <= e.ts + e.dur && x !== e && x.dur > e.dur * 0.25 && !x.name.endsWith('RunTask'));
    console.log(`${String(rel(e)).padStart(6)} ${String(Math.round(e.dur / 1000)).padStart(6)}  ${inside.map((x) => `${x.name}${x.args?.data?.url ? `(${x.args.data.url.split('/').pop()})` : x.args?.data?.functionName ? `(${x.args.data.functionName})` : ''} ${Math.round(x.dur / 1000)}`).join(', ')}`);
  }
  const sum = (names) => Math.round(onMain.filter((e) => names.includes(e.name)).reduce((s, e) => s + e.dur, 0) / 1000);
  console.log(`\nmain thread totals until the trace stopped: tasks ${sum(['ThreadControllerImpl::RunTask'])} ms, script ${sum(['EvaluateScript', 'v8.evaluateModule', 'FunctionCall', 'TimerFire', 'FireAnimationFrame', 'EventDispatch'])} ms, style ${sum(['UpdateLayoutTree', 'RecalculateStyles'])} ms, layout ${sum(['Layout'])} ms, paint ${sum(['Paint', 'PrePaint'])} ms, parse HTML ${sum(['ParseHTML'])} ms`);
  // Self and total time by function, from navigation to the first frame.
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const key = (n) => `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
  const self = new Map();
  const total = new Map();
  profile.samples.forEach((sid, i) => {
    const dt = (profile.timeDeltas[i + 1] ?? 0) / 1000;
    self.set(key(byId.get(sid)), (self.get(key(byId.get(sid))) ?? 0) + dt);
    const seen = new Set();
    for (let id = sid; id !== undefined; id = parent.get(id)) {
      const k = key(byId.get(id));
      if (seen.has(k)) continue;
      seen.add(k);
      total.set(k, (total.get(k) ?? 0) + dt);
    }
  });
  const top = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `${v.toFixed(0).padStart(7)} ms  ${k}`).join('\n');
  console.log(`\nself time by function:\n${top(self, 25)}\n\ntotal time by function:\n${top(total, 40)}`);
  console.log(`trace: ${tracePath}`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(root, { recursive: true, force: true });
}
