// Export cost against live drawing, in headless Chromium against a real
// orvane-web at 1280×800: CPU time of the browser's process tree plus the
// back end per frame, first while spineboy "run" (4.2) plays live, then while
// three loops of it export at 1280×800 as a PNG sequence, a GIF and an MP4.
// The goal is at most 2× the live cost per frame.
// Playwright sets the page and the dialog up and lets go before each
// measurement, which runs over a bare DevTools socket: Playwright's network
// domain copies every request body it sees (an export sends 4 MB a frame),
// a cost no user pays. BENCH_PLAYWRIGHT=1 keeps it attached throughout.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/export.mjs
// BENCH_SECONDS sets the length of the live measurement (default 10);
// BENCH_THREADS=1 adds where each measurement's CPU went, by process and thread.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exited, startServer } from '../../frontend/e2e/harness.mjs';
import { importFolder, lineFolder, show, tag } from '../../frontend/e2e/viewerSteps.mjs';
import { chromium, openPageSocket, openSocket, startBrowser } from './cdpSocket.mjs';
import { threadCpuDelta, threadCpuMs, treeCpuMs } from './cpu.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const LINE = '4.2';
const LOOPS = 3;
const FORMATS = [
  ['PNG sequence', 'PNG sequence'],
  ['GIF', 'GIF'],
  ['MP4', 'MP4'],
];

const KEEP_PLAYWRIGHT = process.env.BENCH_PLAYWRIGHT === '1';
const root = mkdtempSync(join(tmpdir(), 'orvane-bench-export-'));
const server = await startServer();
const browser = await startBrowser(join(root, 'profile'));
const browserPid = browser.proc.pid;
const cpu = () => treeCpuMs(browserPid) + treeCpuMs(server.proc.pid);
const THREADS = process.env.BENCH_THREADS === '1';
const threads = () => {
  const all = threadCpuMs(browserPid);
  let live = 0;
  for (const [k, v] of threadCpuMs(server.proc.pid)) {
    all.set(`server/${k.slice(k.indexOf('/') + 1)}`, v);
    live += v;
  }
  // Threads that ended (an encoder's own) count only in the process's total.
  all.set('server/(ended threads)', treeCpuMs(server.proc.pid) - live);
  return all;
};
const split = (before, frames) => {
  if (!THREADS) return;
  for (const [k, v] of threadCpuDelta(before, threads())) console.log(`    ${k}: ${(v / frames).toFixed(1)} ms per frame`);
};

// Playwright for the steps a user clicks through, gone again before a measurement.
let driver = null;
async function attach() {
  driver ??= await chromium.connectOverCDP(browser.url);
  const page = driver.contexts()[0].pages()[0];
  await page.setViewportSize({ width: 1280, height: 800 });
  return page;
}
async function bare() {
  if (!KEEP_PLAYWRIGHT && driver) {
    await driver.close();
    driver = null;
  }
  const cdp = await openPageSocket(browser.port, server.origin);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  // The page saves each export as a download; it lands in the bench's folder.
  const top = await openSocket(browser.url);
  await top.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: join(root, 'downloads') });
  top.close();
  return cdp;
}

const OUTCOME = `new Promise((resolve, reject) => {
  const until = performance.now() + 600000;
  const check = () => {
    const outcome = document.querySelector('[data-testid="export-outcome"]');
    if (outcome) resolve(outcome.textContent);
    else if (performance.now() > until) reject(new Error('no export outcome within 600 s'));
    else setTimeout(check, 50);
  };
  check();
})`;

try {
  let page = await attach();
  await page.goto(server.url);
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, lineFolder(root, LINE));
  const id = `boy${tag(LINE)}json`;
  await show(page, id);
  const inspector = page.getByTestId('skeleton-inspector');
  await inspector.getByRole('tab', { name: 'Animations' }).click();
  await inspector.getByRole('button', { name: 'run', exact: true }).click();
  await page.evaluate(() => {
    const p = window.currentPlayer;
    const original = p.render;
    window.__drawn = 0;
    p.render = () => {
      window.__drawn++;
      original();
    };
  });

  // Live: frames the player draws in SECONDS, and the CPU they cost.
  let cdp = await bare();
  await new Promise((r) => setTimeout(r, 1500));
  const count = () => cdp.evaluate('window.__drawn');
  const live0 = cpu();
  const liveThreads = threads();
  const drawn0 = await count();
  await new Promise((r) => setTimeout(r, SECONDS * 1000));
  const liveFrames = Math.max(1, (await count()) - drawn0);
  const liveMs = (cpu() - live0) / liveFrames;
  const size = await cdp.evaluate('[window.currentPlayer.canvas.width, window.currentPlayer.canvas.height]');
  cdp.close();
  console.log(`live: ${liveMs.toFixed(1)} ms CPU per frame (canvas ${size.join('×')})${KEEP_PLAYWRIGHT ? ', Playwright attached' : ''}`);
  split(liveThreads, liveFrames);

  page = await attach();
  let dialog = page.getByTestId('export-dialog');
  await page.getByTestId('skeleton-inspector').getByRole('button', { name: 'Export', exact: true }).click();
  await dialog.getByRole('button', { name: 'Pixels' }).click();
  await dialog.getByLabel('Width', { exact: true }).fill('1280');
  await dialog.getByLabel('Height', { exact: true }).fill('800');
  for (const [label, name] of FORMATS) {
    page = await attach();
    dialog = page.getByTestId('export-dialog');
    await dialog.getByRole('radio', { name: label, exact: true }).click();
    await dialog.getByLabel('Loops').fill(String(LOOPS));
    const range = await dialog.getByTestId('export-range').textContent();
    const frames = Number(/, (\d+) at \d+ fps/.exec(range)[1]);
    const shownSize = await dialog.getByTestId('export-size').textContent();
    cdp = await bare();
    const c0 = cpu();
    const th0 = threads();
    const t0 = Date.now();
    await cdp.evaluate(`[...document.querySelectorAll('[data-testid="export-dialog"] button')].find((b) => b.textContent.trim() === 'Export').click()`);
    const outcome = await cdp.evaluate(OUTCOME);
    const perFrame = (cpu() - c0) / frames;
    cdp.close();
    if (!/^Saved/.test(outcome.trim())) throw new Error(`${name}: ${outcome}`);
    console.log(
      `${name}: ${frames} frames of ${shownSize}: ${perFrame.toFixed(1)} ms CPU per frame (${(perFrame / liveMs).toFixed(2)}× live), ${((Date.now() - t0) / frames).toFixed(1)} ms wall per frame`,
    );
    split(th0, frames);
  }
} finally {
  await driver?.close();
  browser.proc.kill('SIGTERM');
  await exited(browser.proc);
  await server.stop();
  rmSync(root, { recursive: true, force: true });
}
