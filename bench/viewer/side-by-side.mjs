// ORVANE beside the official Spine web player, one after the other in the same
// headless Chromium and window (1400x900): CPU time of the whole browser
// process tree per drawn frame and frames drawn, for spineboy "run" on track 0
// of a 3.8, a 4.0, a 4.1 and a 4.2 export; then, in ORVANE, the time from a click on
// an asset row to its first drawn frame, for a first and a second showing.
// Install the peer once: (cd bench/viewer && npm ci)
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/side-by-side.mjs
// BENCH_SECONDS sets the length of each measurement (default 15);
// BENCH_TRACE=<folder> also writes a Chrome performance trace of each ORVANE run;
// BENCH_THREADS=1 prints the CPU time of each browser thread kind per run.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer } from '../../frontend/e2e/harness.mjs';
import { LINES, SPINE, importFolder, lineFolder, tag } from '../../frontend/e2e/viewerSteps.mjs';
import { childPids, threadCpuDelta, threadCpuMs, treeCpuMs } from './cpu.mjs';
import { PEER, startPeerServer } from './peer.mjs';

const SECONDS = Number(process.env.BENCH_SECONDS ?? 15);
const TRACE = process.env.BENCH_TRACE ?? '';
const THREADS = !!process.env.BENCH_THREADS;
const WARM_UP_MS = 1500;
const VIEWPORT = { width: 1400, height: 900 };
const ANIMATION = 'run';

// Counts frames that issued at least one WebGL draw (one count per animation
// frame), and the first draw after the latest click.
function frameProbe() {
  window.__frames = 0;
  window.__clickAt = null;
  window.__firstDrawAt = null;
  let tick = 0;
  let counted = -1;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) =>
    raf((ts) => {
      tick = ts;
      cb(ts);
    });
  const onDraw = () => {
    if (counted !== tick) {
      counted = tick;
      window.__frames++;
    }
    if (window.__clickAt !== null && window.__firstDrawAt === null) window.__firstDrawAt = performance.now();
  };
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    for (const name of ['drawElements', 'drawArrays']) {
      const original = proto[name];
      proto[name] = function (...args) {
        onDraw();
        return original.apply(this, args);
      };
    }
  }
  document.addEventListener(
    'click',
    () => {
      window.__clickAt = performance.now();
      window.__firstDrawAt = null;
    },
    true,
  );
}

async function newPage(browser) {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript(frameProbe);
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error('page error:', err.message));
  return { context, page };
}

async function measure(browser, page, label) {
  await page.waitForTimeout(WARM_UP_MS);
  const pid = browserPid;
  const tracePath = TRACE && label.startsWith('orvane') ? join(TRACE, `${label}.json`) : '';
  if (tracePath) await browser.startTracing(page, { path: tracePath, screenshots: false });
  const threads0 = THREADS ? threadCpuMs(pid) : null;
  const cpu0 = treeCpuMs(pid);
  const frames0 = await page.evaluate(() => window.__frames);
  await page.waitForTimeout(SECONDS * 1000);
  const frames1 = await page.evaluate(() => window.__frames);
  const cpu1 = treeCpuMs(pid);
  if (threads0) console.log(`${label} CPU by thread:`, threadCpuDelta(threads0, threadCpuMs(pid)).map(([k, v]) => `${k} ${v}`).join(', '));
  if (tracePath) await browser.stopTracing();
  const frames = frames1 - frames0;
  return { frames, cpuMs: cpu1 - cpu0, perFrame: frames > 0 ? (cpu1 - cpu0) / frames : Infinity };
}

// Clicks the row and answers the milliseconds from the click to the first draw.
async function clickToFirstDraw(page, id) {
  await page.locator(`[data-char-id="${id}"]`).click();
  await page.waitForFunction(() => window.__firstDrawAt !== null, null, { timeout: 30000 });
  return page.evaluate(() => window.__firstDrawAt - window.__clickAt);
}

async function runPeer(browser, peer, line) {
  const { context, page } = await newPage(browser);
  try {
    await page.goto(peer.pageUrl(line, ANIMATION));
    await page.waitForFunction(() => window.peerReady || window.peerError, null, { timeout: 30000 });
    const error = await page.evaluate(() => window.peerError ?? null);
    if (error) throw new Error(`peer player failed: ${error}`);
    return await measure(browser, page, `peer-${line}`);
  } finally {
    await context.close();
  }
}

async function runOrvane(browser, server, root, line) {
  const { context, page } = await newPage(browser);
  try {
    await page.goto(server.url);
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    // The folder's first asset plays at once: runtime load included.
    await importFolder(page, lineFolder(root, line));
    await page.waitForFunction(() => window.__firstDrawAt !== null, null, { timeout: 60000 });
    const firstAfterStart = await page.evaluate(() => window.__firstDrawAt - window.__clickAt);
    const json = `boy${tag(line)}json`;
    const skel = `boy${tag(line)}skel`;
    await page.waitForFunction((id) => window.currentPlayer?.skeleton && document.querySelector(`[data-char-id="${id}"]`), skel, { timeout: 30000 });
    const first = await clickToFirstDraw(page, skel);
    await page.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 30000 });
    const second = await clickToFirstDraw(page, json);
    await page.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 30000 });
    await page.evaluate((name) => window.currentPlayer.playAnimation(0, name, true), ANIMATION);
    const run = await measure(browser, page, `orvane-${line}`);
    return { ...run, firstAfterStart, first, second };
  } finally {
    await context.close();
  }
}

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-side-'));
if (TRACE) mkdirSync(TRACE, { recursive: true });
const peer = await startPeerServer(SPINE);
const browser = await launchBrowser();
const [browserPid] = childPids(process.pid, 'chromium');
if (!browserPid) throw new Error('browser process not found');
const rows = [];
try {
  for (const line of LINES) {
    const p = await runPeer(browser, peer, line);
    // A back end of its own per line: it keeps the run's asset list for a
    // reloaded page, and the next line must start from an empty viewer.
    const server = await startServer();
    let o;
    try {
      o = await runOrvane(browser, server, root, line);
    } finally {
      await server.stop();
    }
    rows.push({ line, p, o });
    const peerName = `${PEER[line].pkg.replace('spine-player-', 'player ').replace(/(\d)(\d)$/, '$1.$2')} on ${PEER[line].export} export`;
    console.log(
      `${line}: CPU/frame ORVANE ${o.perFrame.toFixed(1)} ms vs ${p.perFrame.toFixed(1)} ms (${peerName}) = ${(o.perFrame / p.perFrame).toFixed(2)}x; ` +
        `frames ${o.frames} vs ${p.frames} in ${SECONDS} s = ${(o.frames / p.frames).toFixed(2)}x; ` +
        `first frame after click ${Math.round(o.first)} ms, second showing ${Math.round(o.second)} ms, first asset after start ${Math.round(o.firstAfterStart)} ms`,
    );
  }
  console.log('\nline  cpu/frame ratio (<= 1.0)  frames ratio (>= 0.9)  first (<= 1000 ms)  second (<= 200 ms)');
  for (const { line, p, o } of rows) {
    console.log(
      `${line.padEnd(6)}${(o.perFrame / p.perFrame).toFixed(2).padStart(10)}x${(o.frames / p.frames).toFixed(2).padStart(22)}x${`${Math.round(o.first)} ms`.padStart(20)}${`${Math.round(o.second)} ms`.padStart(20)}`,
    );
  }
} finally {
  await browser.close();
  await peer.close();
  rmSync(root, { recursive: true, force: true });
}
