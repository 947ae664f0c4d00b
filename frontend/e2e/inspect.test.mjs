// Inspecting through the real page: debug overlays on every
// runtime line, frame stepping, zoom toward the pointer, combined skins and
// the skin search (exports have their own file).
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { LINES, editedFolder, importFolder, lineFolder, show, tag } from './viewerSteps.mjs';

// Holds the player's next drawn frame in the page under `key`, with the
// camera it was drawn with.
function capture(page, key) {
  return page.evaluate(
    (key) =>
      new Promise((resolve) => {
        requestAnimationFrame(() => {
          const player = window.currentPlayer;
          const gl = player.gl;
          const w = gl.drawingBufferWidth;
          const h = gl.drawingBufferHeight;
          const px = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
          window.shots = { ...(window.shots ?? {}), [key]: { w, h, px } };
          resolve({ w, h });
        });
      }),
    key,
  );
}

// For each bone with a length, whether the pixels around its middle differ
// between two kept frames, and whether they turned red (the bone colour).
function bonesChanged(page, a, b) {
  return page.evaluate(
    ({ a, b }) => {
      const A = window.shots[a];
      const B = window.shots[b];
      const player = window.currentPlayer;
      const cm = player.cameraManager;
      const toPixel = (x, y) => [Math.round((x - cm.x) / cm.zoom + A.w / 2), Math.round((y - cm.y) / cm.zoom + A.h / 2)];
      let bones = 0;
      let changed = 0;
      let red = 0;
      for (const bone of player.skeleton.bones) {
        if (!bone.parent || bone.data.length < 20) continue;
        const mx = bone.worldX + (bone.data.length * bone.a) / 2;
        const my = bone.worldY + (bone.data.length * bone.c) / 2;
        const [px, py] = toPixel(mx, my);
        if (px < 2 || py < 2 || px >= A.w - 2 || py >= A.h - 2) continue;
        bones++;
        let differs = false;
        let reddish = false;
        for (let dy = -1; dy <= 1; dy++)
          for (let dx = -1; dx <= 1; dx++) {
            const i = ((py + dy) * A.w + px + dx) * 4;
            if (Math.max(...[0, 1, 2, 3].map((c) => Math.abs(A.px[i + c] - B.px[i + c]))) > 24) differs = true;
            if (B.px[i] > 150 && B.px[i + 1] < 90 && B.px[i + 2] < 90) reddish = true;
          }
        if (differs) changed++;
        if (reddish) red++;
      }
      return { bones, changed, red };
    },
    { a, b },
  );
}

function differingPixels(page, a, b) {
  return page.evaluate(
    ({ a, b }) => {
      const A = window.shots[a].px;
      const B = window.shots[b].px;
      let n = 0;
      for (let i = 0; i < A.length; i += 4) if (A[i] !== B[i] || A[i + 1] !== B[i + 1] || A[i + 2] !== B[i + 2] || A[i + 3] !== B[i + 3]) n++;
      return n;
    },
    { a, b },
  );
}

// A 4.1 spineboy with ten more skins, one slot's attachments each.
function withManySkins(json) {
  const data = JSON.parse(json);
  const base = data.skins.find((s) => s.name === 'default');
  const slots = Object.keys(base.attachments).slice(0, 10);
  for (const slot of slots) data.skins.push({ name: `part-${slot}`, attachments: { [slot]: base.attachments[slot] } });
  return JSON.stringify(data);
}

describe('inspect', () => {
  let app;
  let page;
  let root;
  const inspector = () => page.getByTestId('skeleton-inspector');

  async function playAnimation(name) {
    await inspector().getByRole('tab', { name: 'Animations' }).click();
    await inspector().getByRole('button', { name, exact: true }).click();
    await page.waitForFunction((name) => window.currentPlayer.state.getCurrent(0)?.animation?.name === name, name);
  }

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-inspect-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    for (const line of LINES) await importFolder(page, lineFolder(root, line));
    await importFolder(page, editedFolder(root, 'outfits', withManySkins));
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  for (const line of LINES) {
    test(`${line}: bone overlay draws red over the bones and is remembered`, async () => {
      const id = `boy${tag(line)}json`;
      await show(page, id);
      await capture(page, `${id}-plain`);
      await inspector().getByTestId('debug-bones').click();
      await page.waitForFunction(() => window.currentPlayer.debugLayers.bones);
      await capture(page, `${id}-bones`);
      const s = await bonesChanged(page, `${id}-plain`, `${id}-bones`);
      assert.ok(s.bones >= 5, `${id}: bones on screen (${s.bones})`);
      assert.ok(s.changed > s.bones * 0.7, `${id}: ${s.changed} of ${s.bones} bones changed the picture`);
      assert.ok(s.red > s.bones * 0.5, `${id}: ${s.red} of ${s.bones} bones drawn red`);

      // Every other overlay adds to the picture.
      for (const layer of ['regions', 'meshHull', 'meshTriangles', 'boundingBoxes', 'clipping', 'paths', 'bounds']) await inspector().getByTestId(`debug-${layer}`).click();
      await capture(page, `${id}-all`);
      assert.ok((await differingPixels(page, `${id}-bones`, `${id}-all`)) > 1000, `${id}: outlines and bounds drawn`);

      // Another asset, then back: the overlays come back with the asset.
      await show(page, `boy${tag(line)}skel`);
      assert.equal(await page.evaluate(() => window.currentPlayer.debugLayers.bones), false);
      await show(page, id);
      assert.equal(await page.evaluate(() => Object.values(window.currentPlayer.debugLayers).every(Boolean)), true);
      assert.equal(await inspector().getByTestId('debug-bones').getAttribute('aria-pressed'), 'true');
      for (const layer of ['bones', 'regions', 'meshHull', 'meshTriangles', 'boundingBoxes', 'clipping', 'paths', 'bounds']) await inspector().getByTestId(`debug-${layer}`).click();
      await capture(page, `${id}-off`);
      assert.equal(await differingPixels(page, `${id}-plain`, `${id}-off`), 0, `${id}: all overlays off gives the plain picture`);
    });
  }

  test('frame keys step a paused track by 1/30 s and the readout follows', async () => {
    await show(page, 'boy41json');
    await playAnimation('walk');
    const time = () => page.evaluate(() => window.currentPlayer.state.getCurrent(0).trackTime);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.currentPlayer.state.getCurrent(0).timeScale === 0);
    await page.keyboard.press('ArrowRight');
    const t1 = await time();
    assert.ok(Math.abs(t1 * 30 - Math.round(t1 * 30)) < 1e-6, `lands on a frame (${t1})`);
    await page.keyboard.press('ArrowRight');
    const t2 = await time();
    assert.ok(Math.abs(t2 - t1 - 1 / 30) < 1e-6, `one frame forward: ${t2 - t1}`);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    const t0 = await time();
    assert.ok(Math.abs(t1 - t0 - 1 / 30) < 1e-6, `two frames back from t2: ${t0}`);

    const readout = page.getByTestId('timeline-readout');
    const duration = await page.evaluate(() => window.currentPlayer.state.getCurrent(0).animation.duration);
    const frame = Math.round(t0 * 30);
    await readout.getByTestId('timeline-frame').filter({ hasText: `frame ${frame} / ` }).waitFor();
    assert.equal(await readout.getByTestId('timeline-time').textContent(), `${t0.toFixed(3)} s`);
    assert.equal(await readout.getByTestId('timeline-duration').textContent(), `${duration.toFixed(3)} s`);
    await page.keyboard.press('Space');
  });

  for (const [id, kind] of [['boy38json', '3.8'], ['boy40json', '4.x']]) {
    test(`${kind}: the wheel zooms toward the pointer`, async () => {
      await show(page, id);
      const canvas = page.locator(`canvas[data-kind="${kind}"]`);
      const box = await canvas.boundingBox();
      const pointer = { x: box.x + box.width * 0.7, y: box.y + box.height * 0.3 };
      // The world point under the pointer, from the camera as it is.
      const worldUnder = () =>
        page.evaluate(({ x, y }) => {
          const p = window.currentPlayer;
          const r = p.canvas.getBoundingClientRect();
          const cm = p.cameraManager;
          const bx = ((x - r.left) * p.canvas.width) / r.width - p.canvas.width / 2;
          const by = p.canvas.height / 2 - ((y - r.top) * p.canvas.height) / r.height;
          return { x: cm.x + bx * cm.zoom, y: cm.y + by * cm.zoom, zoom: cm.zoom };
        }, pointer);
      await page.mouse.move(pointer.x, pointer.y);
      const before = await worldUnder();
      for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
      await page.waitForFunction((z) => window.currentPlayer.cameraManager.zoom < z * 0.9, before.zoom);
      const after = await worldUnder();
      assert.ok(after.zoom < before.zoom, 'zoomed in');
      assert.ok(Math.abs(after.x - before.x) < 0.01 && Math.abs(after.y - before.y) < 0.01, `point under the pointer stays: ${JSON.stringify({ before, after })}`);
    });
  }

  test('past eight skins a search narrows OUTFITS; a combined skin is worn and remembered', async () => {
    await show(page, 'outfits');
    const row = page.getByTestId('skins-row');
    const search = row.getByLabel('Search skins');
    await search.fill('part-');
    const shown = await row.locator('button[data-skin]').evaluateAll((els) => els.map((e) => e.dataset.skin));
    assert.equal(shown.length, 10);
    assert.ok(shown.every((n) => n.startsWith('part-')));
    const [first, second] = shown;
    await search.fill(first);
    assert.deepEqual(await row.locator('button[data-skin]').evaluateAll((els) => els.map((e) => e.dataset.skin)), [first]);
    await search.fill('');

    await row.getByTestId('skins-combine').click();
    await row.locator(`button[data-skin="${first}"]`).click();
    await row.locator(`button[data-skin="${second}"]`).click();
    const worn = () =>
      page.evaluate(() => {
        const skin = window.currentPlayer.skeleton.skin;
        return { name: skin?.name, attachments: skin?.getAttachments().length ?? 0 };
      });
    const expected = await page.evaluate(
      (names) => names.reduce((n, name) => n + window.currentPlayer.skeleton.data.findSkin(name).getAttachments().length, 0),
      [first, second],
    );
    assert.deepEqual(await worn(), { name: 'combined', attachments: expected });
    await row.locator('button[data-skin="combined"].active').waitFor();

    await show(page, 'boy41json');
    await show(page, 'outfits');
    assert.deepEqual(await worn(), { name: 'combined', attachments: expected });
    await page.getByTestId('skins-row').locator('button[data-skin="combined"].active').waitFor();
    const stored = await page.getByTestId('skins-row').locator('button[data-skin="combined"]').getAttribute('title');
    assert.equal(stored, `${first} + ${second}`);
  });
});
