// Library benchmark in headless Chromium against a real orvane-web: a tree of
// 20,000 small skeletons (200 folders of 100) imported as a tree; reports the
// time from the call to the first row on screen, to the whole count listed,
// the rows in the page, and one search and its clearing until painted.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/library/first-row.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bridgeCall, openApp } from '../../frontend/e2e/harness.mjs';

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

const app = await openApp();
const { page } = app;
try {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor();
  const t0 = Date.now();
  await bridgeCall(app.server, 'common.SpineCommons.ImportTree', [root]);
  await page.locator('[data-char-id]').first().waitFor({ timeout: 600000 });
  const firstRow = Date.now() - t0;
  await page.getByTestId('asset-count').filter({ hasText: `${TOTAL} ASSETS` }).waitFor({ timeout: 600000 });
  const listed = Date.now() - t0;
  const dom = await page.getByTestId('asset-list').evaluate((el) => ({ rows: el.querySelectorAll('[data-char-id]').length, nodes: el.querySelectorAll('*').length }));
  // A search and its clearing, each until the next frame has painted.
  const paint = (text) =>
    page.evaluate(
      (t) =>
        new Promise((resolve) => {
          const input = document.querySelector('[aria-label="Search assets"]');
          const start = performance.now();
          input.value = t;
          input.dispatchEvent(new Event('input', { bubbles: true }));
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        }),
      text,
    );
  const search = await paint('crowd-1234');
  const clear = await paint('');
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  console.log(`assets: ${TOTAL}`);
  console.log(`first row on screen: ${firstRow} ms after the call`);
  console.log(`all listed: ${listed} ms after the call`);
  console.log(`rows in the page: ${dom.rows}, nodes in the list: ${dom.nodes}`);
  console.log(`search painted in ${search.toFixed(1)} ms, clearing in ${clear.toFixed(1)} ms`);
  if (heap) console.log(`script heap: ${(heap / 1048576).toFixed(1)} MiB`);
} finally {
  await app.close();
  rmSync(root, { recursive: true, force: true });
}
