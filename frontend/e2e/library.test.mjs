// The asset list as imports fill it through the real picker and server:
// same-named skeletons of several folders, files that are no skeleton, a
// premultiplied 3.8 export, and thousands of rows.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { SPINE, importFolder } from './viewerSteps.mjs';

const listedIds = (page) => page.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));

// The rows' box heights and where the last one sits against the scrolling list.
function rowGeometry(page) {
  return page.getByTestId('asset-list').evaluate((list) => {
    const area = list.querySelector('.items');
    const rows = [...area.querySelectorAll('[data-char-id]')];
    const box = (el) => el.getBoundingClientRect();
    const last = rows[rows.length - 1];
    const id = last.querySelector('.id');
    return {
      count: rows.length,
      heights: [...new Set([rows[0], rows[rows.length >> 1], last].map((r) => Math.round(box(r).height)))],
      scrollable: area.scrollHeight > area.clientHeight,
      area: { top: box(area).top, bottom: box(area).bottom },
      last: { top: box(last).top, bottom: box(last).bottom, text: id.textContent, textHeight: box(id).height, dot: box(last.querySelector('.dot')).height },
    };
  });
}

describe('asset list', () => {
  let app;
  let page;
  let root;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-library-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('same-named skeletons of three folders are three entries; package.json is none; a repeated import adds nothing', async () => {
    const lines = ['3.8', '4.0', '4.1'];
    const folders = lines.map((line) => {
      const dir = join(root, line);
      const src = join(SPINE, line, 'spineboy');
      mkdirSync(dir);
      for (const f of ['spineboy-pro.json', 'spineboy.atlas', 'spineboy.png']) copyFileSync(join(src, f), join(dir, f));
      // What a web export keeps beside the skeleton: JSON that is no skeleton.
      writeFileSync(join(dir, 'package.json'), JSON.stringify({ name: 'spineboy', version: '1.0.0', skeleton: 'spineboy-pro' }));
      return dir;
    });
    for (const dir of folders) await importFolder(page, dir);
    // The last import's record arrives after its picker closes.
    await page.waitForFunction(() => document.querySelectorAll('[data-char-id]').length >= 3, null, { timeout: 15000 }).catch(() => {});
    const ids = await listedIds(page);
    assert.equal(ids.length, 3, `three entries, got ${ids.join(', ')}`);
    assert.equal(ids[0], 'spineboy-pro');
    assert.equal(new Set(ids).size, 3);
    for (const [i, line] of lines.entries()) {
      const item = page.locator(`[data-char-id="${ids[i]}"]`);
      assert.match(await item.locator('.meta').textContent(), new RegExp(`v${line.replace('.', '\\.')}\\.`));
    }
    assert.equal(await page.getByTestId('asset-count').textContent(), '3 ASSETS');

    // The 4.0 folder again: nothing new, its entry becomes the shown one.
    await importFolder(page, folders[1]);
    await page.locator(`[data-char-id="${ids[1]}"].active`).waitFor();
    assert.deepEqual(await listedIds(page), ids);
  });

  test('an official 3.8 export starts with its premultiplied atlas blended as premultiplied', async () => {
    // The folder as exported: spineboy-pma.atlas comes first and is taken.
    await importFolder(page, join(SPINE, '3.8', 'spineboy'));
    // The player of a 3.8 skeleton (the switch the last test started may
    // still publish its 4.0 one first).
    await page.waitForFunction(() => window.currentPlayer?.skeleton?.data?.version?.startsWith('3.8'), null, { timeout: 20000 });
    assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), true);
    const pill = page.getByTestId('skeleton-inspector').getByRole('button', { name: 'PMA' });
    assert.equal(await pill.getAttribute('aria-pressed'), 'true');
    // The toggle still switches the blending.
    await pill.click();
    assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), false);
    await pill.click();
    assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), true);
  });

  test('2,000 assets scroll with rows of unchanged height, the last one reachable and readable', async () => {
    const before = await rowGeometry(page);
    assert.equal(before.heights.length, 1);
    const dir = join(root, 'many');
    mkdirSync(dir);
    const skeleton = JSON.stringify({ skeleton: { spine: '4.1.17' }, bones: [{ name: 'root' }] });
    for (let i = 0; i < 2000; i++) writeFileSync(join(dir, `crowd-${String(i).padStart(4, '0')}.json`), skeleton);
    await importFolder(page, dir);
    const total = before.count + 2000;
    await page.getByTestId('asset-count').filter({ hasText: `${total} ASSETS` }).waitFor();

    const full = await rowGeometry(page);
    assert.equal(full.count, total);
    assert.deepEqual(full.heights, before.heights, 'rows keep their height');
    assert.ok(full.scrollable, 'the list scrolls');
    await page.getByTestId('asset-list').locator('.items').evaluate((el) => (el.scrollTop = el.scrollHeight));
    const end = await rowGeometry(page);
    assert.equal(end.last.text, 'crowd-1999');
    assert.ok(end.last.top >= end.area.top && end.last.bottom <= end.area.bottom + 0.5, `last row inside the list: ${JSON.stringify(end)}`);
    assert.ok(end.last.textHeight >= 12 && end.last.dot >= 6, `last row readable: ${JSON.stringify(end.last)}`);
  });
});
