// Library benchmark in headless Chromium against a real orvane-web: a tree of
// 20,000 small skeletons (200 folders of 100) imported as a tree; reports the
// back end's own scan of the same tree (no page, read from its event stream),
// the time from the call to the first row on screen, to the whole count
// on screen and its ratio to that scan, the rows in the page, a search and its
// clearing until painted (typed, with a pause, and right after one another),
// and frames drawn while scrolling next to a bare page of the same rows.
// Playwright opens the page and lets go: the import and every measurement run
// over a bare DevTools socket, since Playwright's network domain copies every
// request body and event the page sends (the library is saved whole while it
// grows), work no user's browser does. BENCH_PLAYWRIGHT=1 keeps it attached.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/library/first-row.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bridgeCall, exited, startServer } from '../../frontend/e2e/harness.mjs';
import { chromium, openPageSocket, openSocket, startBrowser } from '../viewer/cdpSocket.mjs';
import { threadCpuDelta, threadCpuMs, treeCpuMs } from '../viewer/cpu.mjs';

const FOLDERS = 200;
const PER_FOLDER = 100;
const TOTAL = FOLDERS * PER_FOLDER;

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-library-'));
const skeleton = JSON.stringify({ skeleton: { spine: '4.1.17' }, bones: [{ name: 'root' }] });
for (let f = 0; f < FOLDERS; f++) {
  const dir = join(root, `d${String(f).padStart(3, '0')}`);
  mkdirSync(dir);
  for (let i = 0; i < PER_FOLDER; i++) writeFileSync(join(dir, `crowd-${String(f * PER_FOLDER + i).padStart(5, '0')}.json`), skeleton);
}

// Reads the back end's event stream as a page would and resolves when the
// scan of root reports it is done; the time counts from `since()`.
async function scanEnd(server) {
  const res = await fetch(`${server.origin}/__orvane/events`, { headers: { 'X-Orvane-Token': server.token } });
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let t0 = 0;
  const done = (async () => {
    let buffered = '';
    for (;;) {
      const { value, done: ended } = await reader.read();
      if (ended) throw new Error('event stream ended');
      buffered += value;
      let end;
      while ((end = buffered.indexOf('\n\n')) >= 0) {
        const block = buffered.slice(0, end);
        buffered = buffered.slice(end + 2);
        if (!block.startsWith('data:')) continue;
        const event = JSON.parse(block.slice(5));
        if (event.name === 'scan_progress' && event.data[0]?.root === root && event.data[0]?.done) {
          reader.cancel().catch(() => {});
          return Date.now() - t0;
        }
      }
    }
  })();
  return { start: () => (t0 = Date.now()), done };
}

// The back end alone: the same tree scanned with no page listening (twice;
// the first warms the file cache as the page's run will find it).
const alone = await startServer();
let scanAlone = 0;
let scanAloneCpu = 0;
try {
  for (let run = 0; run < 2; run++) {
    const end = await scanEnd(alone);
    const before = treeCpuMs(alone.proc.pid);
    end.start();
    await bridgeCall(alone, 'common.SpineCommons.ImportTree', [root]);
    scanAlone = await end.done;
    // The whole process: the scan's thread has ended by now.
    scanAloneCpu = treeCpuMs(alone.proc.pid) - before;
  }
} finally {
  await alone.stop();
}

// Imports the tree into a page of `target` (an orvane-web with an empty
// library) and times it: the first row in the page and on screen, the whole
// count on screen, and the back end's scan with the page listening.
async function timeListing(target, page) {
  const run = (p, fn, arg) => p.evaluate(`(${fn})(${JSON.stringify(arg ?? null)})`);
  const end = await scanEnd(target);
  // The page notes when the first row enters it and the first frame whose
  // animation callback finds it there, in the same clock as this script. A
  // row added by an animation callback is drawn in that frame, so the true
  // time lies between the two; the second also holds whatever work the
  // frame after it waited for (the viewer making its canvas context).
  await run(page, (total) => {
    window.__firstRowAt = new Promise((resolve) => {
      const tick = (now) => (document.querySelector('[data-char-id]') ? resolve(performance.timeOrigin + now) : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    });
    window.__firstRowIn = new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('[data-char-id]')) return;
        seen.disconnect();
        resolve(performance.timeOrigin + performance.now());
      });
      seen.observe(document.body, { childList: true, subtree: true });
    });
    // The first frame whose animation callback finds the whole count shown.
    window.__allListedAt = new Promise((resolve) => {
      const tick = (now) => (document.querySelector('[data-testid="asset-count"]')?.textContent.includes(`${total} ASSETS`) ? resolve(performance.timeOrigin + now) : requestAnimationFrame(tick));
      requestAnimationFrame(tick);
    });
  }, TOTAL);
  const t0 = Date.now();
  end.start();
  await bridgeCall(target, 'common.SpineCommons.ImportTree', [root]);
  const firstRow = Math.round((await page.evaluate('window.__firstRowAt')) - t0);
  const firstRowIn = Math.round((await page.evaluate('window.__firstRowIn')) - t0);
  const listed = Math.round((await page.evaluate('window.__allListedAt')) - t0);
  return { firstRow, firstRowIn, listed, scanWithPage: await end.done };
}

const KEEP_PLAYWRIGHT = process.env.BENCH_PLAYWRIGHT === '1';
const server = await startServer();
// The browser's profile lies outside the tree the scan walks.
const profile = mkdtempSync(join(tmpdir(), 'orvane-bench-library-profile-'));
const browser = await startBrowser(profile);
let driver = await chromium.connectOverCDP(browser.url);
try {
  const setup = driver.contexts()[0].pages()[0];
  await setup.setViewportSize({ width: 1280, height: 800 });
  await setup.goto(server.url);
  await setup.getByRole('button', { name: 'Toggle view mode' }).click();
  await setup.getByRole('button', { name: 'Open settings', exact: true }).waitFor();
  if (!KEEP_PLAYWRIGHT) {
    await driver.close();
    driver = null;
  }
  const page = await openPageSocket(browser.port, server.origin);
  await page.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  // Runs `fn(arg)` in the page and answers its (awaited) value.
  const run = (target, fn, arg) => target.evaluate(`(${fn})(${JSON.stringify(arg ?? null)})`);
  // CPU by process and thread while the list fills: who the scan shares the
  // machine's cores with.
  const cpuBefore = [threadCpuMs(browser.proc.pid), treeCpuMs(server.proc.pid)];
  const { firstRow, firstRowIn, listed, scanWithPage } = await timeListing(server, page);
  const cpuDuring = [threadCpuDelta(cpuBefore[0], threadCpuMs(browser.proc.pid), 6), treeCpuMs(server.proc.pid) - cpuBefore[1]];
  const dom = await run(page, () => {
    const el = document.querySelector('[data-testid="asset-list"]');
    return { rows: el.querySelectorAll('[data-char-id]').length, nodes: el.querySelectorAll('*').length };
  });
  // The library is saved a moment after the last change; let that pass.
  await new Promise((r) => setTimeout(r, 2000));
  // A search and its clearing, each until the frame that shows it has been
  // drawn (a task queued from that frame's animation callback runs after
  // its paint), and, as measured before, until the animation callback of
  // the frame after it. The median of five.
  const paint = (text) =>
    run(
      page,
      (t) =>
        new Promise((resolve) => {
          const input = document.querySelector('[aria-label="Search assets"]');
          const start = performance.now();
          let painted = 0;
          input.value = t;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          requestAnimationFrame(() => {
            setTimeout(() => (painted = performance.now() - start), 0);
            requestAnimationFrame(() => setTimeout(() => resolve([painted, performance.now() - start]), 0));
          });
        }),
      text,
    );
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  // How long a frame takes in this page just now (the viewer draws on a
  // software renderer here): the measure of "one frame".
  const frameMs = await run(
    page,
    () =>
      new Promise((resolve) => {
        const times = [];
        const tick = (now) => {
          times.push(now);
          if (times.length < 31) return requestAnimationFrame(tick);
          const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
          resolve(gaps[gaps.length >> 1]);
        };
        requestAnimationFrame(tick);
      }),
  );
  // Typed, a search and its clearing come a moment apart: each is timed
  // after a pause in which the frame before it has been drawn. Right after
  // one another, the second also waits for the software GPU to finish
  // drawing the first (the window is composited anew each frame here);
  // that is reported beside it.
  const PAUSE_MS = 250;
  const pause = () => new Promise((r) => setTimeout(r, PAUSE_MS));
  const searches = [];
  const clears = [];
  const backToBack = { searches: [], clears: [] };
  for (let i = 0; i < 5; i++) {
    await pause();
    searches.push(await paint(`crowd-1${i}34`));
    await pause();
    clears.push(await paint(''));
  }
  for (let i = 0; i < 5; i++) {
    backToBack.searches.push(await paint(`crowd-2${i}34`));
    backToBack.clears.push(await paint(''));
  }
  const heap = await page.evaluate('performance.memory?.usedJSHeapSize ?? 0');

  // Frames drawn while the list scrolls a row's height and a half each frame
  // for three seconds, then the same on a bare page of 20,000 rows.
  const scrollFrames = (target, selector) =>
    run(
      target,
      (sel) =>
        new Promise((resolve) => {
          const area = document.querySelector(sel);
          const start = performance.now();
          let frames = 0;
          let longest = 0;
          let last = start;
          const step = (now) => {
            frames++;
            longest = Math.max(longest, now - last);
            last = now;
            area.scrollTop += 78;
            if (now - start < 3000) requestAnimationFrame(step);
            else resolve({ frames, longest });
          };
          requestAnimationFrame(step);
        }),
      selector,
    );
  const listScroll = await scrollFrames(page, '[data-testid="asset-list"] .items');
  page.close();
  const top = await openSocket(browser.url);
  const { targetId } = await top.send('Target.createTarget', { url: 'about:blank' });
  const targets = await (await fetch(`http://127.0.0.1:${browser.port}/json/list`)).json();
  const bare = await openSocket(targets.find((t) => t.id === targetId).webSocketDebuggerUrl);
  await bare.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  await run(
    bare,
    ([total, per]) => {
      document.body.innerHTML = `<div id="bare" style="height:700px;width:330px;overflow-y:auto">${Array.from({ length: total }, (_, i) => `<div style="height:52px">crowd-${i} <small>d${Math.floor(i / per)} v4.1.17 JSON</small></div>`).join('')}</div>`;
    },
    [TOTAL, PER_FOLDER],
  );
  const bareScroll = await scrollFrames(bare, '#bare');
  bare.close();

  // The same import once more, into a fresh back end's empty library, in this
  // browser: its GPU process has now drawn this page before. A fresh browser
  // first compiles the programs of everything the page draws (on a software
  // GPU, up to a second for the frame that first shows the list and its
  // panels); this run shows what is left once it has.
  const again = await startServer();
  let warm;
  try {
    const { targetId: warmId } = await top.send('Target.createTarget', { url: again.url });
    const warmTargets = await (await fetch(`http://127.0.0.1:${browser.port}/json/list`)).json();
    const warmPage = await openSocket(warmTargets.find((t) => t.id === warmId).webSocketDebuggerUrl);
    await warmPage.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
    const shown = (selector) =>
      warmPage.evaluate(`new Promise((resolve, reject) => {
        const until = performance.now() + 60000;
        const look = () => document.querySelector(${JSON.stringify(selector)}) ? resolve(true) : performance.now() > until ? reject(new Error('not shown: ${selector}')) : setTimeout(look, 50);
        look();
      })`);
    await shown('[aria-label="Toggle view mode"]');
    await warmPage.evaluate('document.querySelector(\'[aria-label="Toggle view mode"]\').click()');
    await shown('[aria-label="Open settings"]');
    warm = await timeListing(again, warmPage);
    warmPage.close();
  } finally {
    await again.stop();
  }
  top.close();

  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`assets: ${TOTAL}${KEEP_PLAYWRIGHT ? ' (Playwright attached)' : ''}`);
  console.log(`back end's own scan (no page): ${scanAlone} ms (${scanAloneCpu} ms of CPU); with the page listening: ${scanWithPage} ms`);
  console.log(`first row in the page: ${firstRowIn} ms after the call; on screen by ${firstRow} ms`);
  console.log(
    `all listed: ${listed} ms after the call, ${(listed / scanAlone).toFixed(2)}x the back end's own scan (goal: at most 2x), ` +
      `${listed - scanWithPage} ms after that scan's end`,
  );
  console.log(
    `CPU while listing: back end ${cpuDuring[1]} ms; browser ` + cpuDuring[0].map(([k, v]) => `${k} ${v} ms`).join(', '),
  );
  console.log(
    `again in the same browser (its GPU process has drawn this page before): first row in the page ${warm.firstRowIn} ms, on screen by ${warm.firstRow} ms; ` +
      `all listed ${warm.listed} ms, ${(warm.listed / scanAlone).toFixed(2)}x the back end's own scan, ${warm.listed - warm.scanWithPage} ms after that scan's end`,
  );
  console.log(`rows in the page: ${dom.rows}, nodes in the list: ${dom.nodes}`);
  const search = median(searches.map((s) => s[0]));
  const clear = median(clears.map((s) => s[0]));
  console.log(
    `search painted in ${ms(search)}, clearing in ${ms(clear)} (each after a ${PAUSE_MS} ms pause); a frame takes ${ms(frameMs)} here, so ` +
      `${(search / frameMs).toFixed(1)} and ${(clear / frameMs).toFixed(1)} frames (goal: one) ` +
      `(to the next frame's callback: ${ms(median(searches.map((s) => s[1])))}, ${ms(median(clears.map((s) => s[1])))})`,
  );
  const b2bSearch = median(backToBack.searches.map((s) => s[0]));
  const b2bClear = median(backToBack.clears.map((s) => s[0]));
  console.log(
    `right after one another: search ${ms(b2bSearch)}, clearing ${ms(b2bClear)} ` + `(${(b2bSearch / frameMs).toFixed(1)} and ${(b2bClear / frameMs).toFixed(1)} frames)`,
  );
  console.log(
    `scrolling 3 s: ${listScroll.frames} frames (longest ${ms(listScroll.longest)}); ` +
      `bare page of the same rows: ${bareScroll.frames} frames (longest ${ms(bareScroll.longest)})`,
  );
  if (heap) console.log(`script heap: ${(heap / 1048576).toFixed(1)} MiB`);
} finally {
  await driver?.close();
  browser.proc.kill('SIGTERM');
  await exited(browser.proc);
  await server.stop();
  rmSync(root, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
