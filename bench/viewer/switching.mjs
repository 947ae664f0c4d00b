// Shows each of many imported assets twice (two rounds through the list with
// the "next asset" key) in headless Chromium against a real orvane-web, and
// reports after each round the back end's resident memory and the browser's
// renderer and GPU processes' memory, and the time from the key press to the
// first drawn frame of the asset, first showing (round 1) and second (round 2,
// from the page's cache as far as its byte bounds keep the asset).
// Every asset has its own page image, so no two share a texture; the lines
// take turns (3.8, 4.0, 4.1, 4.2 spineboy).
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/switching.mjs
// BENCH_ASSETS sets how many assets (default 200).
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer } from '../../frontend/e2e/harness.mjs';
import { LINES, SPINE, importFolder, playerHandle } from '../../frontend/e2e/viewerSteps.mjs';
import { childPids } from './cpu.mjs';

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

// Resident memory in MiB of a process, from /proc.
function rssMiB(pid) {
  try {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// Summed resident memory of the browser's processes of one kind.
function browserKindMiB(browserPid, kind) {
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

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-switch-'));
const server = await startServer();
const browser = await launchBrowser();
const [browserPid] = childPids(process.pid, 'chromium');
try {
  const dir = assetsFolder(root);
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.addInitScript(probe);
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error('page error:', err.message));
  const cdp = await context.newCDPSession(page);
  await page.goto(server.url);
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, dir);
  await page.waitForFunction((n) => document.querySelectorAll('[data-char-id]').length >= Math.min(n, 20) && window.currentPlayer?.skeleton, COUNT, { timeout: 120000 });
  const memory = () => ({ backEnd: rssMiB(server.proc.pid), renderer: browserKindMiB(browserPid, 'renderer'), gpu: browserKindMiB(browserPid, 'gpu-process') });
  const fmt = (m) => `back end ${m.backEnd.toFixed(0)} MiB, renderer ${m.renderer.toFixed(0)} MiB, GPU ${m.gpu.toFixed(0)} MiB`;
  console.log(`${COUNT} assets imported, one shown: ${fmt(memory())}`);
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) {
    const times = [];
    for (let i = 0; i < COUNT; i++) {
      const before = await playerHandle(page);
      await page.keyboard.press('.');
      await page.waitForFunction((prev) => window.__drawAt !== null && window.currentPlayer !== prev && window.currentPlayer?.skeleton, before, { timeout: 60000 });
      times.push(await page.evaluate(() => window.__drawAt - window.__pressAt));
      // A handle kept would keep the old player, and with it its skeleton.
      await before.dispose();
    }
    const m = memory();
    rounds.push({ times, m });
    console.log(`round ${r + 1}: ${fmt(m)}; key → first frame median ${pct(times, 0.5).toFixed(0)} ms, p90 ${pct(times, 0.9).toFixed(0)} ms`);
    // What of the renderer's growth is garbage not yet collected.
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(1000);
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    console.log(`  after a collection: renderer ${browserKindMiB(browserPid, 'renderer').toFixed(0)} MiB, script heap ${(usedSize / 1048576).toFixed(0)} MiB`);
  }
  const [a, b] = rounds;
  console.log(
    `\nround 1 → 2 growth: back end ${(b.m.backEnd - a.m.backEnd).toFixed(1)} MiB, renderer ${(b.m.renderer - a.m.renderer).toFixed(1)} MiB, GPU ${(b.m.gpu - a.m.gpu).toFixed(1)} MiB; ` +
      `back end after round 2: ${b.m.backEnd.toFixed(0)} MiB (<= 60)`,
  );
  console.log(`first showing p90 ${pct(a.times, 0.9).toFixed(0)} ms (< 1000), second showing p90 ${pct(b.times, 0.9).toFixed(0)} ms (< 300)`);
} finally {
  await browser.close();
  await server.stop();
  rmSync(root, { recursive: true, force: true });
}
