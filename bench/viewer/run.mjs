// Viewer benchmark in headless Chromium against a real orvane-web:
//  1. script time of one `render` call (median of 600 frames) for the heaviest
//     fixture with two tracks playing;
//  2. the page's script heap after 10 switches between two assets.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/run.mjs
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from '../../frontend/e2e/harness.mjs';
import { LINES, SPINE, importFolder, lineFolder, playerHandle, show, tag, waitForNewPlayer } from '../../frontend/e2e/viewerSteps.mjs';

const FRAMES = 600;
const SWITCHES = 10;

// The line whose spineboy JSON is largest.
const heaviest = LINES.map((line) => ({ line, size: statSync(join(SPINE, line, 'spineboy', 'spineboy-pro.json')).size })).sort((a, b) => b.size - a.size)[0].line;
const other = LINES.find((l) => l !== heaviest);

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-viewer-'));
const app = await openApp();
const { page } = app;
try {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  let previous = await playerHandle(page);
  await importFolder(page, lineFolder(root, heaviest));
  await waitForNewPlayer(page, previous);
  previous = await playerHandle(page);
  await importFolder(page, lineFolder(root, other));
  await waitForNewPlayer(page, previous);
  const heavyId = `boy${tag(heaviest)}json`;
  const otherId = `boy${tag(other)}json`;
  await show(page, heavyId);

  const frameTimes = await page.evaluate(
    (frames) =>
      new Promise((resolve) => {
        const p = window.currentPlayer;
        p.playAnimation(0, 'run', true);
        p.playAnimation(1, 'aim', true);
        const times = [];
        const original = p.render;
        p.render = () => {
          const t0 = performance.now();
          original();
          times.push(performance.now() - t0);
          if (times.length === frames) {
            p.render = original;
            resolve(times);
          }
        };
      }),
    FRAMES,
  );
  frameTimes.sort((a, b) => a - b);
  const median = frameTimes[Math.floor(frameTimes.length / 2)];

  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const before = await heap();
  for (let i = 0; i < SWITCHES; i++) await show(page, i % 2 === 0 ? otherId : heavyId);
  const after = await heap();

  const mb = (n) => (n / (1024 * 1024)).toFixed(2);
  console.log(`fixture: spineboy ${heaviest} JSON, tracks 0 "run" + 1 "aim"`);
  console.log(`render script time, median of ${FRAMES} frames: ${median.toFixed(3)} ms (p90 ${frameTimes[Math.floor(frameTimes.length * 0.9)].toFixed(3)} ms)`);
  console.log(`script heap after ${SWITCHES} switches: ${mb(after)} MiB (before the switches: ${mb(before)} MiB)`);
} finally {
  await app.close();
  rmSync(root, { recursive: true, force: true });
}
