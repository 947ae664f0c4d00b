// Where a switch between two assets spends its time: a CPU profile of the
// page from the click on an asset row to the first drawn frame, for a first
// and a second showing, summed by function (self time).
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/profile-switch.mjs [line]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer } from '../../frontend/e2e/harness.mjs';
import { importFolder, lineFolder, tag } from '../../frontend/e2e/viewerSteps.mjs';

const line = process.argv[2] ?? '4.1';
const root = mkdtempSync(join(tmpdir(), 'orvane-bench-profile-'));
const server = await startServer();
const browser = await launchBrowser();
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, lineFolder(root, line));
  await page.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 60000 });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  for (const [label, id] of [['first showing', `boy${tag(line)}skel`], ['second showing', `boy${tag(line)}json`]]) {
    const previous = await page.evaluateHandle(() => window.currentPlayer);
    await cdp.send('Profiler.start');
    const t0 = Date.now();
    await page.locator(`[data-char-id="${id}"]`).click();
    await page.waitForFunction((prev) => window.currentPlayer && window.currentPlayer !== prev && window.currentPlayer.skeleton, previous, { timeout: 30000 });
    const { profile } = await cdp.send('Profiler.stop');
    const wall = Date.now() - t0;
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const dt = profile.timeDeltas;
    profile.samples.forEach((sid, i) => {
      const n = byId.get(sid);
      const f = n.callFrame;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    console.log(`\n${label} (${id}): ${wall} ms wall`);
    for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`${v.toFixed(1).padStart(8)} ms  ${k}`);
  }
} finally {
  await browser.close();
  await server.stop();
  rmSync(root, { recursive: true, force: true });
}
