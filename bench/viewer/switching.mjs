// Shows each of many imported assets twice (two rounds through the list with
// the "next asset" key) in headless Chromium against a real orvane-web, and
// reports after each round the back end's resident memory and the browser's
// renderer and GPU processes' memory, and the time from the key press to the
// first drawn frame of the asset, first showing (round 1) and second (round 2,
// from the page's cache as far as its byte bounds keep the asset).
// Every asset has its own page image, so no two share a texture; the lines
// take turns (3.8, 4.0, 4.1, 4.2 spineboy).
// Playwright sets the page up (import) and then lets go: the rounds run over a
// bare DevTools socket with no domain enabled, since Playwright's network
// domain keeps every response body in the renderer (up to 200 MB) and its
// handles keep what they point at alive, which a memory figure would count.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/switching.mjs
// BENCH_ASSETS sets how many assets (default 200).
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exited, startServer } from '../../frontend/e2e/harness.mjs';
import { LINES, SPINE, importFolder } from '../../frontend/e2e/viewerSteps.mjs';
import { browserKindMiB, chromium, openPageSocket, rssMiB, startBrowser } from './cdpSocket.mjs';

const COUNT = Number(process.env.BENCH_ASSETS ?? 200);
const ROUNDS = 2;

function assetsFolder(root) {
  const dir = join(root, 'assets');
  mkdirSync(dir);
  for (let i = 0; i < COUNT; i++) {
    const line = LINES[i % LINES.length];
    const src = join(SPINE, line, 'spineboy');
    const id = `a${String(i).padStart(3, '0')}`;
    copyFileSync(join(src, 'spineboy-pro.json'), join(dir, `${id}.json`));
    writeFileSync(join(dir, `${id}.atlas`), readFileSync(join(src, 'spineboy.atlas'), 'utf8').replace('spineboy.png', `${id}.png`));
    copyFileSync(join(src, 'spineboy.png'), join(dir, `${id}.png`));
  }
  return dir;
}

// Notes the time of the "next asset" key press and the first draw after it.
function probe() {
  window.__pressAt = null;
  window.__drawAt = null;
  document.addEventListener(
    'keydown',
    (e) => {
      if (e.key !== '.') return;
      window.__pressAt = performance.now();
      window.__drawAt = null;
    },
    true,
  );
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    const original = proto.drawElements;
    proto.drawElements = function (...args) {
      if (window.__pressAt !== null && window.__drawAt === null && this.canvas.dataset.kind) window.__drawAt = performance.now();
      return original.apply(this, args);
    };
  }
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

// Resolves once a player other than the one before the key press has drawn
// its asset; answers the key → first frame time in ms.
const SHOWN = `new Promise((resolve, reject) => {
  const until = performance.now() + 60000;
  const check = () => {
    const p = window.currentPlayer;
    if (window.__drawAt !== null && p && p !== window.__before && p.skeleton) {
      window.__before = null;
      resolve(window.__drawAt - window.__pressAt);
    } else if (performance.now() > until) reject(new Error('no new asset shown within 60 s'));
    else requestAnimationFrame(check);
  };
  check();
})`;

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-switch-'));
const server = await startServer();
const browser = await startBrowser(join(root, 'profile'));
const browserPid = browser.proc.pid;
try {
  const dir = assetsFolder(root);
  const driver = await chromium.connectOverCDP(browser.url);
  const context = driver.contexts()[0];
  await context.addInitScript(probe);
  const page = context.pages()[0];
  page.on('pageerror', (err) => console.error('page error:', err.message));
  await page.goto(server.url);
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, dir);
  await page.waitForFunction((n) => document.querySelectorAll('[data-char-id]').length >= Math.min(n, 20) && !!window.currentPlayer?.skeleton, COUNT, { timeout: 120000 });
  // Lets go of the browser, which stays; the page keeps running.
  await driver.close();
  const cdp = await openPageSocket(browser.port, server.origin);
  // The window's own size leaves a smaller page; the page gets 1400×900.
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1400, height: 900, deviceScaleFactor: 1, mobile: false });
  const memory = () => ({ backEnd: rssMiB(server.proc.pid), renderer: browserKindMiB(browserPid, 'renderer'), gpu: browserKindMiB(browserPid, 'gpu-process') });
  const fmt = (m) => `back end ${m.backEnd.toFixed(0)} MiB, renderer ${m.renderer.toFixed(0)} MiB, GPU ${m.gpu.toFixed(0)} MiB`;
  console.log(`${COUNT} assets imported, one shown: ${fmt(memory())}`);
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const times = [];
    for (let i = 0; i < COUNT; i++) {
      await cdp.evaluate('window.__before = window.currentPlayer, 0');
      for (const type of ['keyDown', 'keyUp']) await cdp.send('Input.dispatchKeyEvent', { type, key: '.', code: 'Period', windowsVirtualKeyCode: 190, ...(type === 'keyDown' ? { text: '.' } : {}) });
      times.push(await cdp.evaluate(SHOWN));
    }
    const m = memory();
    console.log(`round ${r + 1}: ${fmt(m)}; key → first frame median ${pct(times, 0.5).toFixed(0)} ms, p90 ${pct(times, 0.9).toFixed(0)} ms`);
    // What of the growth is garbage not yet collected.
    await cdp.send('HeapProfiler.collectGarbage');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const kept = { ...memory(), heap: usedSize / 1048576 };
    console.log(`  after a collection: ${fmt(kept)}, script heap ${kept.heap.toFixed(0)} MiB`);
    rounds.push({ times, m, kept });
  }
  cdp.close();
  const [a, b] = rounds;
  const growth = (x, y) => `back end ${(y.backEnd - x.backEnd).toFixed(1)} MiB, renderer ${(y.renderer - x.renderer).toFixed(1)} MiB, GPU ${(y.gpu - x.gpu).toFixed(1)} MiB`;
  console.log(`\nround 1 → 2 growth: ${growth(a.m, b.m)}; after a collection: ${growth(a.kept, b.kept)}, script heap ${(b.kept.heap - a.kept.heap).toFixed(1)} MiB`);
  console.log(`back end after round 2: ${b.m.backEnd.toFixed(0)} MiB (<= 60)`);
  console.log(`first showing p90 ${pct(a.times, 0.9).toFixed(0)} ms (< 1000), second showing p90 ${pct(b.times, 0.9).toFixed(0)} ms (< 300)`);
} finally {
  browser.proc.kill('SIGTERM');
  await exited(browser.proc);
  await server.stop();
  rmSync(root, { recursive: true, force: true });
}
