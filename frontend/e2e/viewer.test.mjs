// The viewer end to end: real exports of every runtime line imported through
// the folder shortcut and the in-page picker, drawn in headless Chromium and
// read back from the WebGL drawing buffer.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { LINES, assertDrawn, editedFolder, importFolder, lineFolder, pixelStats, playerHandle, show, tag, waitForNewPlayer } from './viewerSteps.mjs';

describe('spine viewer', () => {
  let app;
  let page;
  let root;
  const chunkRequests = [];

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-viewer-'));
    app = await openApp();
    page = app.page;
    page.on('request', (r) => {
      const m = /\/assets\/spine(38|40|41|42)-[^/]+\.js$/.exec(new URL(r.url()).pathname);
      if (m) chunkRequests.push(m[1]);
    });
    await page.getByRole('button', { name: 'Toggle view mode' }).waitFor();
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('draws JSON and binary skeletons of every line, loading each runtime once and none at start', async () => {
    assert.deepEqual(chunkRequests, []);
    for (const line of LINES) {
      const previous = await playerHandle(page);
      await importFolder(page, lineFolder(root, line));
      await waitForNewPlayer(page, previous);
      // The first asset loads while the viewer is hidden behind the dashboard;
      // it must still be framed once the viewer shows.
      if (line === LINES[0]) await page.getByRole('button', { name: 'Toggle view mode' }).click();
      for (const kind of ['json', 'skel']) {
        const id = `boy${tag(line)}${kind}`;
        if (!(await page.locator(`[data-char-id="${id}"].active`).count())) await show(page, id);
        await assertDrawn(page, id);
      }
    }
    await show(page, 'boy41json');
    assert.deepEqual([...chunkRequests].sort(), ['38', '40', '41', '42']);
  });

  test('a second showing fetches nothing again, and removing an asset releases its cached textures', async () => {
    const fetched = [];
    const onRequest = (r) => {
      if (new URL(r.url()).pathname.startsWith('/spine-assets/')) fetched.push(r.url());
    };
    // The last test left boy41json on screen.
    await page.locator('[data-char-id="boy41json"].active').waitFor();
    await page.evaluate(() => (window.jsonData = window.currentPlayer.skeleton.data));
    await show(page, 'boy41skel');
    // The WebGL texture behind the skeleton's first region attachment.
    await page.evaluate(() => {
      const slot = window.currentPlayer.skeleton.slots.find((s) => s.getAttachment()?.region?.texture);
      window.skelTexture = slot.getAttachment().region.texture.texture;
    });
    // The rows' pictures fetch the files on their own; they are all drawn first.
    await page.waitForFunction(() => {
      const rows = document.querySelectorAll('[data-char-id]');
      return rows.length > 0 && [...rows].every((r) => r.querySelector('[data-testid="asset-thumbnail"]')?.dataset.drawn === 'true');
    }, null, { timeout: 240000 });
    page.on('request', onRequest);
    try {
      await show(page, 'boy41json');
      await assertDrawn(page, 'second showing');
    } finally {
      page.off('request', onRequest);
    }
    assert.deepEqual(fetched, []);
    assert.equal(await page.evaluate(() => window.currentPlayer.skeleton.data === window.jsonData), true);

    assert.equal(await page.evaluate(() => window.currentPlayer.gl.isTexture(window.skelTexture)), true);
    await page.getByRole('button', { name: 'Remove asset boy41skel', exact: true }).click();
    await page.waitForFunction(() => !window.assetCache.assetIds().includes('boy41skel'));
    assert.equal(await page.evaluate(() => window.currentPlayer.gl.isTexture(window.skelTexture)), false);
    assert.ok(await page.evaluate(() => window.assetCache.assetIds().includes('boy41json')));
    await assertDrawn(page, 'after the removal');
  });

  test('a hidden viewer draws nothing and resumes when shown again', async () => {
    const countDraws = () =>
      page.evaluate(() => {
        const gl = window.currentPlayer.gl;
        window.draws = 0;
        for (const name of ['drawElements', 'drawArrays']) {
          const original = gl[name].bind(gl);
          gl[name] = (...args) => {
            window.draws++;
            return original(...args);
          };
        }
      });
    const frames = (n) => page.evaluate((count) => new Promise((resolve) => {
      let left = count;
      const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    }), n);
    await countDraws();
    await page.waitForFunction(() => window.draws > 0);
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.waitForFunction(() => window.currentPlayer.isParked);
    await page.evaluate(() => (window.draws = 0));
    await frames(10);
    assert.equal(await page.evaluate(() => window.draws), 0);
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.waitForFunction(() => window.draws > 0 && !window.currentPlayer.isParked);
    await assertDrawn(page, 'shown again');
  });

  test('an unsupported version is reported in the log console', async () => {
    await importFolder(page, editedFolder(root, 'future', (json) => json.replace('"spine": "4.1.17"', '"spine": "4.3.13"')));
    await page.getByTestId('log-console').getByText('Spine version not supported: 4.3.13').first().waitFor();
    assert.deepEqual([...chunkRequests].sort(), ['38', '40', '41', '42']);
  });

  test('a page image that cannot be fetched is flagged in the list and named in the log console', async () => {
    const dir = editedFolder(root, 'nopage', (json) => json);
    rmSync(join(dir, 'spineboy.png'));
    await importFolder(page, dir);
    const item = page.locator('[data-char-id="nopage"]');
    const text = 'Page image spineboy.png is missing beside nopage.atlas — put it there and re-import';
    await item.getByTitle(text).waitFor();
    await page.getByTestId('log-console').getByText(text).first().waitFor();
  });

  test('switching away and back restores the camera and the skin', async () => {
    const previous = await playerHandle(page);
    const addSkin = (json) => {
      const doc = JSON.parse(json);
      doc.skins.push({ name: 'alt', attachments: {} });
      return JSON.stringify(doc);
    };
    await importFolder(page, editedFolder(root, 'outfits', addSkin));
    await waitForNewPlayer(page, previous);
    const inspector = page.getByTestId('skeleton-inspector');
    await inspector.getByRole('button', { name: 'alt', exact: true }).click();
    await page.mouse.move(640, 300);
    await page.mouse.wheel(0, 120);
    await page.mouse.wheel(0, 120);
    const zoom = await page.evaluate(() => window.currentPlayer.cameraManager.zoom);

    await show(page, 'boy38skel');
    await show(page, 'outfits');
    const restored = await page.evaluate(() => ({ skin: window.currentPlayer.skeleton.skin?.name, zoom: window.currentPlayer.cameraManager.zoom }));
    assert.deepEqual(restored, { skin: 'alt', zoom });
    await page.getByTestId('skeleton-inspector').getByRole('button', { name: 'alt', exact: true }).and(page.locator('.active')).waitFor();
  });

  test('slot picking highlights the slot under the pointer and scrolls the list to it', async () => {
    await show(page, 'boy40json');
    const inspector = page.getByTestId('skeleton-inspector');
    await page.keyboard.press('s');
    await inspector.getByRole('button', { name: 'Inspect Slot (S)' }).and(page.locator('.active')).waitFor();
    await page.mouse.click(640, 400);
    const row = inspector.locator('.slot-row.flash-highlight');
    await row.waitFor();
    const name = await row.getAttribute('data-slot-name');
    assert.equal(await page.evaluate(() => window.currentPlayer.highlightSlotName), name);
    await page.waitForFunction((slot) => {
      const el = document.querySelector(`[data-slot-name="${CSS.escape(slot)}"]`);
      const list = el?.closest('.list');
      if (!el || !list) return false;
      const a = list.getBoundingClientRect();
      const b = el.getBoundingClientRect();
      return b.top >= a.top && b.bottom <= a.bottom;
    }, name);
    await page.keyboard.press('s');
  });

  test('the mixer adds track 1, pauses it and resumes it', async () => {
    const inspector = page.getByTestId('skeleton-inspector');
    await inspector.getByRole('tab', { name: 'Animations' }).click();
    await inspector.getByRole('button', { name: 'Add track' }).click();
    await inspector.locator('.track.focused[data-track-id="1"]').waitFor();
    await inspector.getByRole('button', { name: 'walk', exact: true }).click();
    await inspector.locator('[data-track-id="1"] .name', { hasText: 'walk' }).waitFor();
    await inspector.getByRole('button', { name: 'Pause track 1' }).click();
    await inspector.getByRole('button', { name: 'Play track 1' }).waitFor();
    // The runtime entry follows the row on the mixer's next sync.
    await page.waitForFunction(() => window.currentPlayer.state.getCurrent(1).timeScale === 0);
    await inspector.getByRole('button', { name: 'Play track 1' }).click();
    await inspector.getByRole('button', { name: 'Pause track 1' }).waitFor();
    await page.waitForFunction(() => window.currentPlayer.state.getCurrent(1).timeScale === 1);

    // A deleted track stays gone when the asset is shown again.
    await inspector.getByRole('button', { name: 'Delete track 1' }).click();
    await show(page, 'boy40skel');
    await show(page, 'boy40json');
    assert.equal(await page.evaluate(() => window.currentPlayer.state.getCurrent(1)), null);
  });

  test('hiding every slot leaves the canvas transparent', async () => {
    const inspector = page.getByTestId('skeleton-inspector');
    await inspector.getByRole('tab', { name: 'Slots' }).click();
    // Every slot name holds one of the vowels.
    await inspector.getByLabel('Search slots').fill('a || e || i || o || u');
    const total = await page.evaluate(() => window.currentPlayer.skeleton.slots.length);
    await inspector.getByText(`${total} results for`).waitFor();
    // The new value is the opposite of the first result's: a first slot listed
    // as hidden (no attachment in the setup pose) makes the first press show all.
    const toggleAll = inspector.getByRole('button', { name: 'Toggle all visible results' });
    const firstShown = (await inspector.locator('.slot-row .vis').first().getAttribute('aria-label')).startsWith('Hide');
    if (!firstShown) await toggleAll.click();
    await toggleAll.click();
    await page.waitForFunction(() => window.currentPlayer.hiddenSlots.size === window.currentPlayer.skeleton.slots.length);
    const s = await pixelStats(page);
    assert.equal(s.covered, 0);
    await toggleAll.click();
    await page.waitForFunction(() => window.currentPlayer.hiddenSlots.size === 0);
    await assertDrawn(page, 'shown again');
  });

  test('removing the active asset activates its neighbour', async () => {
    const ids = await page.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));
    const active = await page.locator('[data-char-id].active').getAttribute('data-char-id');
    const neighbour = ids[ids.indexOf(active) + 1] ?? ids[ids.indexOf(active) - 1];
    const previous = await playerHandle(page);
    await page.getByRole('button', { name: `Remove asset ${active}`, exact: true }).click();
    await page.locator(`[data-char-id="${neighbour}"].active`).waitFor();
    // Two of the imported assets never get a player (unsupported, missing page).
    if (!['future', 'nopage'].includes(neighbour)) await waitForNewPlayer(page, previous);
    assert.equal(await page.locator(`[data-char-id="${active}"]`).count(), 0);
    assert.equal(await page.getByTestId('asset-count').textContent(), `${ids.length - 1} ASSETS`);
  });
});
