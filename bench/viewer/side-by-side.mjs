// ORVANE beside the official Spine web player and beside the bare runtime loop
// (a page that only draws the same skeleton with the same runtime chunk, see
// bare.mjs), in one headless Chromium and window (1400x900):
//  1. CPU time of the whole browser process tree per drawn frame. The three
//     pages of a case stay open; only the one being measured runs, the others
//     are frozen, and the order turns each round, so load on the machine
//     falls on all three alike. Read the ratios, not the times.
//  2. Start → first frame of an asset given at start: a fresh page of each
//     kind (no cache), from navigation to the first frame the skeleton is
//     drawn in; ORVANE's back end already holds the asset as its session (as
//     after a reload), and "interactive" is when its asset list shows. These
//     pages are opened and watched over a bare DevTools socket: Playwright's
//     network domain handles every request of a page, and ORVANE's start
//     makes many more than the player's (BENCH_PLAYWRIGHT=1 keeps it).
// Heavier skeletons of other lines are not among the fixtures: spineboy "run"
// stands in on 3.8, 4.0 and 4.1, and the 4.2 cloud-pot (physics) on 4.2.
// Install the peer once: (cd bench/viewer && npm ci); build the page first.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/side-by-side.mjs
// BENCH_SECONDS: length of one measurement (default 8); BENCH_ROUNDS (default 3);
// BENCH_CASES: comma-separated case names to run (default all);
// BENCH_PARTS: "cpu", "start" or both comma-separated (default both);
// BENCH_TRACE=<folder>: a Chrome performance trace of each ORVANE run;
// BENCH_THREADS=1: CPU time of each browser thread kind per run.
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exited, launchBrowser, startServer } from '../../frontend/e2e/harness.mjs';
import { SPINE, importFolder } from '../../frontend/e2e/viewerSteps.mjs';
import { openSocket, startBrowser } from './cdpSocket.mjs';
import { childPids, threadCpuDelta, threadCpuMs, treeCpuMs } from './cpu.mjs';
import { PEER, startPeerServer } from './peer.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 8);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const TRACE = process.env.BENCH_TRACE ?? '';
const THREADS = !!process.env.BENCH_THREADS;
const WARM_UP_MS = 1000;
const VIEWPORT = { width: 1400, height: 900 };

const SPINEBOY = { folder: 'spineboy', json: 'spineboy-pro.json', atlas: 'spineboy.atlas', png: 'spineboy.png' };
const CLOUD_POT = { folder: 'cloud-pot', json: 'cloud-pot.json', atlas: 'cloud-pot.atlas', png: 'cloud-pot.png' };
const ALL_CASES = [
  { name: '3.8-spineboy', line: '3.8', skeleton: SPINEBOY, animation: 'run' },
  { name: '4.0-spineboy', line: '4.0', skeleton: SPINEBOY, animation: 'run' },
  { name: '4.1-spineboy', line: '4.1', skeleton: SPINEBOY, animation: 'run' },
  { name: '4.2-cloud-pot', line: '4.2', skeleton: CLOUD_POT, animation: 'playing-in-the-rain' },
];
const wanted = (process.env.BENCH_CASES ?? '').split(',').filter(Boolean);
const PARTS = (process.env.BENCH_PARTS ?? 'cpu,start').split(',');
const CASES = wanted.length ? ALL_CASES.filter((c) => wanted.includes(c.name)) : ALL_CASES;

// Counts frames that issued at least one WebGL draw into the skeleton's canvas
// (one count per animation frame) and notes the first such draw.
function frameProbe() {
  window.__frames = 0;
  window.__firstDrawAt = null;
  window.__interactiveAt = null;
  let tick = 0;
  let counted = -1;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) =>
    raf((ts) => {
      tick = ts;
      cb(ts);
    });
  const onDraw = (canvas) => {
    // ORVANE draws list thumbnails too: only its viewer canvases count.
    if (canvas.dataset?.kind === undefined && document.querySelector('[data-testid="canvas-container"]')) return;
    if (counted !== tick) {
      counted = tick;
      window.__frames++;
    }
    window.__firstDrawAt ??= performance.now();
  };
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawElements', 'drawArrays']) {
      const original = proto[name];
      proto[name] = function (...args) {
        onDraw(this.canvas);
        return original.apply(this, args);
      };
    }
  }
  new MutationObserver((_, observer) => {
    if (!document.querySelector('[data-char-id]')) return;
    window.__interactiveAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

async function newPage(browser) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript(frameProbe);
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error('page error:', err.message));
  const cdp = await context.newCDPSession(page);
  const setRunning = (on) => cdp.send('Page.setWebLifecycleState', { state: on ? 'active' : 'frozen' });
  return { context, page, setRunning };
}

let browserPid = 0;

async function measure(browser, page, label) {
  await page.waitForTimeout(WARM_UP_MS);
  const tracePath = TRACE && label.startsWith('orvane') ? join(TRACE, `${label}.json`) : '';
  if (tracePath) await browser.startTracing(page, { path: tracePath, screenshots: false });
  const threads0 = THREADS ? threadCpuMs(browserPid) : null;
  const cpu0 = treeCpuMs(browserPid);
  const frames0 = await page.evaluate(() => window.__frames);
  await page.waitForTimeout(SECONDS * 1000);
  const frames1 = await page.evaluate(() => window.__frames);
  const cpu1 = treeCpuMs(browserPid);
  if (threads0) console.log(`${label} CPU by thread:`, threadCpuDelta(threads0, threadCpuMs(browserPid), 40).map(([k, v]) => `${k} ${v}`).join(', '));
  if (tracePath) await browser.stopTracing();
  const frames = frames1 - frames0;
  return frames > 0 ? (cpu1 - cpu0) / frames : Infinity;
}

// A folder holding only the case's skeleton, under an id no other case uses.
function caseFolder(root, c) {
  const dir = join(root, c.name);
  const src = join(SPINE, c.line, c.skeleton.folder);
  const id = `bench${c.name.replace(/[^a-z0-9]/gi, '')}`;
  mkdirSync(dir);
  copyFileSync(join(src, c.skeleton.json), join(dir, `${id}.json`));
  copyFileSync(join(src, c.skeleton.atlas), join(dir, `${id}.atlas`));
  copyFileSync(join(src, c.skeleton.png), join(dir, c.skeleton.png));
  return { dir, id };
}

// ORVANE showing the case's skeleton in the viewer; answers its camera.
async function openOrvane(browser, server, dir, c) {
  const o = await newPage(browser);
  await o.page.goto(server.url, { timeout: 180000 });
  await o.page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(o.page, dir);
  await o.page.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 60000 });
  await o.page.evaluate((name) => window.currentPlayer.playAnimation(0, name, true), c.animation);
  const camera = await o.page.evaluate(() => {
    const { x, y, zoom } = window.currentPlayer.cameraManager;
    return { x, y, zoom };
  });
  return { ...o, camera };
}

async function openReady(browser, url, readyFlag) {
  const o = await newPage(browser);
  await o.page.goto(url, { timeout: 180000 });
  await o.page.waitForFunction((flag) => window[flag] || window.peerError, readyFlag, { timeout: 60000 });
  const error = await o.page.evaluate(() => window.peerError ?? null);
  if (error) throw new Error(`peer player failed: ${error}`);
  return o;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function frameCosts(browser, peer, root, c) {
  const server = await startServer();
  const pages = {};
  try {
    const { dir, id } = caseFolder(root, c);
    pages.orvane = await openOrvane(browser, server, dir, c);
    await pages.orvane.setRunning(false);
    pages.bare = await openReady(browser, peer.bareUrl(c.line, c.animation, c.skeleton, pages.orvane.camera), 'bareReady');
    await pages.bare.setRunning(false);
    pages.peer = await openReady(browser, peer.pageUrl(c.line, c.animation, c.skeleton), 'peerReady');
    await pages.peer.setRunning(false);
    const order = ['orvane', 'peer', 'bare'];
    const costs = { orvane: [], peer: [], bare: [] };
    for (let r = 0; r < ROUNDS; r++) {
      for (let k = 0; k < order.length; k++) {
        const which = order[(k + r) % order.length];
        await pages[which].setRunning(true);
        costs[which].push(await measure(browser, pages[which].page, `${which}-${c.name}-${r}`));
        await pages[which].setRunning(false);
      }
    }
    return { id, server, costs: { orvane: median(costs.orvane), peer: median(costs.peer), bare: median(costs.bare) } };
  } finally {
    for (const p of Object.values(pages)) await p.context.close();
    await server.stop();
  }
}

// Milliseconds from navigation to the first drawn frame (and, for ORVANE, to
// the asset list showing).
// The same, in a fresh browser context opened over a bare DevTools socket.
let devtools = null;
async function startToFirstFrameBare(url) {
  const top = await openSocket(devtools.url);
  const { browserContextId } = await top.send('Target.createBrowserContext');
  try {
    const { targetId } = await top.send('Target.createTarget', { url: 'about:blank', browserContextId });
    const targets = await (await fetch(`http://127.0.0.1:${devtools.port}/json/list`)).json();
    const page = await openSocket(targets.find((t) => t.id === targetId).webSocketDebuggerUrl);
    await page.send('Emulation.setDeviceMetricsOverride', { ...VIEWPORT, deviceScaleFactor: 1, mobile: false });
    await page.send('Page.enable');
    await page.send('Page.addScriptToEvaluateOnNewDocument', { source: `(${frameProbe})()` });
    await page.send('Page.navigate', { url });
    const result = await page.evaluate(`new Promise((resolve, reject) => {
      const until = performance.now() + 60000;
      const look = () => window.__firstDrawAt != null ? resolve({ first: window.__firstDrawAt, interactive: window.__interactiveAt })
        : performance.now() > until ? reject(new Error('no first frame within 60 s')) : setTimeout(look, 50);
      look();
    })`);
    page.close();
    return result;
  } finally {
    await top.send('Target.disposeBrowserContext', { browserContextId });
    top.close();
  }
}

async function startToFirstFrame(browser, url) {
  if (process.env.BENCH_PLAYWRIGHT !== '1') return startToFirstFrameBare(url);
  const { context, page } = await newPage(browser);
  try {
    await page.goto(url, { timeout: 180000 });
    await page.waitForFunction(() => window.__firstDrawAt !== null, null, { timeout: 60000, polling: 50 });
    return await page.evaluate(() => ({ first: window.__firstDrawAt, interactive: window.__interactiveAt }));
  } finally {
    await context.close();
  }
}

async function startCosts(browser, peer, root, c) {
  const server = await startServer();
  try {
    const { dir } = caseFolder(join(root, 'start'), c);
    const setup = await openOrvane(browser, server, dir, c);
    await setup.context.close();
    const runs = { orvane: [], interactive: [], peer: [], bare: [] };
    for (let r = 0; r < ROUNDS; r++) {
      const o = await startToFirstFrame(browser, server.url);
      runs.orvane.push(o.first);
      runs.interactive.push(o.interactive ?? Infinity);
      runs.peer.push((await startToFirstFrame(browser, peer.pageUrl(c.line, c.animation, c.skeleton))).first);
      runs.bare.push((await startToFirstFrame(browser, peer.bareUrl(c.line, c.animation, c.skeleton))).first);
    }
    const list = (xs) => xs.map((x) => Math.round(x)).join('/');
    console.log(`${c.name} start rounds (ms): ORVANE ${list(runs.orvane)}, interactive ${list(runs.interactive)}, player ${list(runs.peer)}, bare ${list(runs.bare)}`);
    return { orvane: median(runs.orvane), interactive: median(runs.interactive), peer: median(runs.peer), bare: median(runs.bare) };
  } finally {
    await server.stop();
  }
}

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-side-'));
mkdirSync(join(root, 'start'));
if (TRACE) mkdirSync(TRACE, { recursive: true });
const peer = await startPeerServer(SPINE);
const browser = await launchBrowser();
[browserPid] = childPids(process.pid, 'chromium');
if (!browserPid) throw new Error('browser process not found');
// The starts run in a browser of their own with a DevTools port.
if (PARTS.includes('start') && process.env.BENCH_PLAYWRIGHT !== '1') devtools = await startBrowser(join(root, 'profile'));
const rows = [];
try {
  for (const c of CASES) {
    const none = { orvane: NaN, interactive: NaN, peer: NaN, bare: NaN };
    const costs = PARTS.includes('cpu') ? (await frameCosts(browser, peer, root, c)).costs : none;
    const start = PARTS.includes('start') ? await startCosts(browser, peer, root, c) : none;
    rows.push({ c, costs, start });
    const peerName = `${PEER[c.line].pkg.replace('spine-player-', 'player ').replace(/(\d)(\d)$/, '$1.$2')} on ${PEER[c.line].export} export`;
    console.log(
      `${c.name}: CPU/frame ORVANE ${costs.orvane.toFixed(1)} ms, ${peerName} ${costs.peer.toFixed(1)} ms, bare loop ${costs.bare.toFixed(1)} ms; ` +
        `start → first frame ORVANE ${Math.round(start.orvane)} ms (interactive ${Math.round(start.interactive)} ms), player ${Math.round(start.peer)} ms, bare ${Math.round(start.bare)} ms`,
    );
  }
  console.log(`\nmedians of ${ROUNDS} interleaved rounds; ratios are ORVANE over the column named`);
  console.log('case            cpu/frame vs bare (<= 1.2)  vs player  start vs player (<= 1.5)  interactive vs player');
  for (const { c, costs, start } of rows) {
    // A part not run shows a dash, not NaN.
    const ratio = (a, b, width) => (Number.isFinite(a / b) ? `${(a / b).toFixed(2)}x` : '-').padStart(width + 1);
    console.log(
      `${c.name.padEnd(16)}${ratio(costs.orvane, costs.bare, 20)}${ratio(costs.orvane, costs.peer, 10)}` +
        `${ratio(start.orvane, start.peer, 24)}${ratio(start.interactive, start.peer, 22)}`,
    );
  }
} finally {
  await browser.close();
  if (devtools) {
    devtools.proc.kill('SIGTERM');
    await exited(devtools.proc);
  }
  await peer.close();
  // The browser's helpers may still be writing its profile as it goes; the
  // figures are out by then, so a folder left behind is only reported.
  try {
    rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    console.warn(`could not remove ${root} (${err.code ?? err.message}); remove it by hand`);
  }
}
