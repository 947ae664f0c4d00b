// The asset list as imports fill it through the real picker and server:
// same-named skeletons of several folders, files that are no skeleton, a
// premultiplied 3.8 export, and thousands of rows.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bridgeCall, openApp } from './harness.mjs';
import { SPINE, importFolder } from './viewerSteps.mjs';

const listedIds = (page) => page.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));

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

  test('Quick Import of a folder with skeletons only below it offers the tree; the first new asset is shown and named; the folder is recent', async () => {
    const top = join(root, 'nested');
    for (const [sub, line] of [['a/coin', '4.2'], ['b/boy', '4.0']]) {
      mkdirSync(join(top, sub), { recursive: true });
      const src = join(SPINE, line, line === '4.2' ? 'coin' : 'spineboy');
      const name = line === '4.2' ? 'coin' : 'spineboy';
      copyFileSync(join(src, `${name}-pro.json`), join(top, sub, `nested-${name}.json`));
      copyFileSync(join(src, `${name}.atlas`), join(top, sub, `nested-${name}.atlas`));
      copyFileSync(join(src, `${name}.png`), join(top, sub, `${name}.png`));
    }
    const panel = page.getByTestId('import-panel');
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByRole('button', { name: /Quick Import/ }).click();
    const picker = page.getByTestId('file-picker');
    await picker.getByLabel('Folder path').fill(top);
    await picker.getByRole('button', { name: 'Go' }).click();
    await picker.getByRole('button', { name: 'Select Folder' }).click();
    const offer = panel.getByTestId('tree-offer');
    await offer.getByText('No skeleton in this folder; 2 in its sub-folders. Import them?').waitFor();
    // The notice stays a few seconds: watched for from before the click.
    const named = page.getByTestId('activities').getByText(/^nested-coin( and \d+ more)? added$/).waitFor({ timeout: 60000 });
    await offer.getByRole('button', { name: 'Import 2 skeletons' }).click();
    await panel.waitFor({ state: 'hidden' });
    // The first asset of the tree is shown and named.
    await page.locator('[data-char-id="nested-coin"].active').waitFor({ timeout: 60000 });
    await named;
    await page.locator('[data-char-id="nested-spineboy"]').waitFor({ timeout: 60000 });

    await page.getByRole('button', { name: 'Open import panel' }).click();
    const recent = panel.getByTestId('recent-folders');
    await recent.getByRole('button', { name: /nested/ }).waitFor();
    assert.match(await recent.locator('li').first().textContent(), /TREE/);
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'hidden' });

    // The shortcut's Quick Import makes the same offer, in the panel it opens.
    await page.keyboard.press('i');
    await picker.getByLabel('Folder path').fill(top);
    await picker.getByRole('button', { name: 'Go' }).click();
    await picker.getByRole('button', { name: 'Select Folder' }).click();
    await offer.getByText('No skeleton in this folder; 2 in its sub-folders. Import them?').waitFor();
    await offer.getByRole('button', { name: 'Cancel' }).click();
    await offer.waitFor({ state: 'hidden' });
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'hidden' });
  });

  test('20,000 assets from a tree: few rows in the page, readable when scrolled, found by the search', async () => {
    const dir = join(root, 'many');
    const skeleton = JSON.stringify({ skeleton: { spine: '4.1.17' }, bones: [{ name: 'root' }] });
    for (let f = 0; f < 200; f++) {
      const sub = join(dir, `d${String(f).padStart(3, '0')}`);
      mkdirSync(sub, { recursive: true });
      for (let i = 0; i < 100; i++) writeFileSync(join(sub, `crowd-${String(f * 100 + i).padStart(5, '0')}.json`), skeleton);
    }
    const before = Number((await page.getByTestId('asset-count').textContent()).split(' ')[0]);
    const started = await bridgeCall(app.server, 'common.SpineCommons.ImportTree', [dir]);
    assert.equal(started.error ?? null, null);
    await page.getByTestId('asset-count').filter({ hasText: `${before + 20000} ASSETS` }).waitFor({ timeout: 280000 });

    const list = page.getByTestId('asset-list');
    const domSize = () => list.evaluate((el) => ({ rows: el.querySelectorAll('[data-char-id]').length, nodes: el.querySelectorAll('*').length }));
    const small = await domSize();
    assert.ok(small.rows > 5 && small.rows < 60, `rows drawn: ${small.rows}`);
    assert.ok(small.nodes < 1500, `nodes in the list: ${small.nodes}`);

    // Scrolled to the end: the last rows are drawn, inside the list, readable.
    const seen = () =>
      list.evaluate((el) => {
        const area = el.querySelector('.items').getBoundingClientRect();
        return [...el.querySelectorAll('[data-char-id]')]
          .map((row) => ({ row: row.getBoundingClientRect(), name: row.querySelector('.id') }))
          .filter(({ row }) => row.bottom > area.top && row.top < area.bottom)
          .map(({ row, name }) => ({ text: name.textContent, height: name.getBoundingClientRect().height, inside: row.top >= area.top - 0.5 && row.bottom <= area.bottom + 0.5 }));
      });
    await list.locator('.items').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForFunction(() => [...document.querySelectorAll('[data-char-id] .id')].some((e) => e.textContent === 'crowd-19999'));
    const end = await seen();
    const last = end.at(-1);
    assert.equal(last.text, 'crowd-19999');
    assert.ok(last.inside && last.height >= 12, `last row readable: ${JSON.stringify(last)}`);
    // Halfway: other rows, still readable.
    await list.locator('.items').evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await page.waitForFunction(() => {
      const area = document.querySelector('[data-testid="asset-list"] .items').getBoundingClientRect();
      const names = [...document.querySelectorAll('[data-char-id]')]
        .filter((row) => row.getBoundingClientRect().bottom > area.top && row.getBoundingClientRect().top < area.bottom)
        .map((row) => row.querySelector('.id').textContent);
      return names.length > 5 && !names.includes('crowd-19999');
    });
    const middle = await seen();
    assert.ok(middle.length > 5 && middle.every((r) => /^crowd-\d{5}$/.test(r.text) && r.height >= 12), JSON.stringify(middle.slice(0, 3)));
    assert.ok((await domSize()).rows < 60);
    // A scroll of a row's height leaves the rows still in view as they were
    // (same elements, same records): only the rows coming in are made.
    const kept = await list.locator('.items').evaluate(async (area) => {
      for (const row of area.querySelectorAll('[data-char-id]')) row.dataset.seenAs = row.dataset.charId;
      area.scrollTop += 60;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const rows = [...area.querySelectorAll('[data-char-id]')].filter((row) => row.dataset.seenAs);
      return { kept: rows.length, changed: rows.filter((row) => row.dataset.seenAs !== row.dataset.charId).length };
    });
    assert.ok(kept.kept > 5 && kept.changed === 0, JSON.stringify(kept));

    const search = list.getByLabel('Search assets');
    // Names run crowd-00000 to crowd-19999: ten of them hold "crowd-1234".
    await search.fill('crowd-1234');
    await page.getByTestId('asset-count').filter({ hasText: '10 ASSETS' }).waitFor();
    const found = await listedIds(page);
    assert.deepEqual(found.toSorted(), Array.from({ length: 10 }, (_, i) => `crowd-1234${i}`));
    await search.fill('');
    await page.getByTestId('asset-count').filter({ hasText: `${before + 20000} ASSETS` }).waitFor();
    await page.screenshot({ path: join(tmpdir(), 'orvane-library-20000.png') });
  });
});
