// Export cost against live drawing, in headless Chromium against a real
// orvane-web at 1280×800: CPU time of the browser's process tree plus the
// back end per frame, first while spineboy "run" (4.2) plays live, then while
// three loops of it export at 1280×800 as a PNG sequence, a GIF and an MP4.
// The goal is at most 2× the live cost per frame.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/export.mjs
// BENCH_SECONDS sets the length of the live measurement (default 10);
// BENCH_THREADS=1 adds where each measurement's CPU went, by process and thread.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from '../../frontend/e2e/harness.mjs';
import { importFolder, lineFolder, show, tag } from '../../frontend/e2e/viewerSteps.mjs';
import { childPids, threadCpuDelta, threadCpuMs, treeCpuMs } from './cpu.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const LINE = '4.2';
const LOOPS = 3;
const FORMATS = [
  ['PNG sequence', 'PNG sequence'],
  ['GIF', 'GIF'],
  ['MP4', 'MP4'],
];

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-export-'));
const app = await openApp();
const { page, server } = app;
const [browserPid] = childPids(process.pid, 'chromium');
if (!browserPid) throw new Error('browser process not found');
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

try {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, lineFolder(root, LINE));
  const id = `boy${tag(LINE)}json`;
  await show(page, id);
  const inspector = page.getByTestId('skeleton-inspector');
  await inspector.getByRole('tab', { name: 'Animations' }).click();
  await inspector.getByRole('button', { name: 'run', exact: true }).click();

  // Live: frames the player draws in SECONDS, and the CPU they cost.
  await page.waitForTimeout(1500);
  const count = () => page.evaluate(() => window.__drawn ?? 0);
  await page.evaluate(() => {
    const p = window.currentPlayer;
    const original = p.render;
    window.__drawn = 0;
    p.render = () => {
      window.__drawn++;
      original();
    };
  });
  const live0 = cpu();
  const liveThreads = threads();
  const drawn0 = await count();
  await page.waitForTimeout(SECONDS * 1000);
  const liveFrames = Math.max(1, (await count()) - drawn0);
  const liveMs = (cpu() - live0) / liveFrames;
  const size = await page.evaluate(() => [window.currentPlayer.canvas.width, window.currentPlayer.canvas.height]);
  console.log(`live: ${liveMs.toFixed(1)} ms CPU per frame (canvas ${size.join('×')})`);
  split(liveThreads, liveFrames);

  const dialog = page.getByTestId('export-dialog');
  await inspector.getByRole('button', { name: 'Export', exact: true }).click();
  await dialog.getByRole('button', { name: 'Pixels' }).click();
  await dialog.getByLabel('Width', { exact: true }).fill('1280');
  await dialog.getByLabel('Height', { exact: true }).fill('800');
  for (const [label, name] of FORMATS) {
    await dialog.getByRole('radio', { name: label, exact: true }).click();
    await dialog.getByLabel('Loops').fill(String(LOOPS));
    const range = await dialog.getByTestId('export-range').textContent();
    const frames = Number(/, (\d+) at \d+ fps/.exec(range)[1]);
    const shownSize = await dialog.getByTestId('export-size').textContent();
    const c0 = cpu();
    const th0 = threads();
    const t0 = Date.now();
    await Promise.all([page.waitForEvent('download', { timeout: 600000 }), dialog.getByRole('button', { name: 'Export', exact: true }).click()]);
    await dialog.getByTestId('export-outcome').waitFor();
    const perFrame = (cpu() - c0) / frames;
    console.log(
      `${name}: ${frames} frames of ${shownSize}: ${perFrame.toFixed(1)} ms CPU per frame (${(perFrame / liveMs).toFixed(2)}× live), ${((Date.now() - t0) / frames).toFixed(1)} ms wall per frame`,
    );
    split(th0, frames);
  }
} finally {
  await app.close();
  rmSync(root, { recursive: true, force: true });
}
