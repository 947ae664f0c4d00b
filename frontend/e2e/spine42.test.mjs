// Spine 4.2 exports end to end: straight and premultiplied atlases, JSON and
// binary skeletons draw the same picture as the 4.1 export of the example,
// and cloud-pot's physics moves its parts while its animation plays.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { SPINE, importFolder, playerHandle, show, tag, waitForNewPlayer } from './viewerSteps.mjs';

const EXAMPLES = [
  { name: 'spineboy', skeleton: 'spineboy-pro' },
  { name: 'coin', skeleton: 'coin-pro' },
];
const ATLASES = { straight: '', pma: '-pma' };

// One folder per line and example: each atlas kind and skeleton form under
// its own id (the skeleton and its atlas share the id, so they group).
function exampleFolder(root, line, example, forms) {
  const dir = join(root, `${example.name}${tag(line)}`);
  const src = join(SPINE, line, example.name);
  mkdirSync(dir);
  const ids = [];
  for (const [kind, suffix] of Object.entries(ATLASES)) {
    const atlas = `${example.name}${suffix}.atlas`;
    const page = readFileSync(join(src, atlas), 'utf8').split(/\r?\n/).find((l) => l.trim().toLowerCase().endsWith('.png')).trim();
    if (!existsSync(join(dir, page))) copyFileSync(join(src, page), join(dir, page));
    for (const form of forms) {
      const id = `${example.name}${tag(line)}${kind}${form}`;
      copyFileSync(join(src, `${example.skeleton}.${form}`), join(dir, `${id}.${form}`));
      copyFileSync(join(src, atlas), join(dir, `${id}.atlas`));
      ids.push({ id, kind, form });
    }
  }
  return { dir, ids };
}

// Lets the player draw one frame with the camera given (or its own), then
// keeps that frame's drawing buffer in the page under `key`.
async function capture(page, key, camera) {
  return page.evaluate(
    ({ key, camera }) =>
      new Promise((resolve) => {
        const player = window.currentPlayer;
        if (camera) player.cameraManager.set(camera);
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const gl = player.gl;
            const w = gl.drawingBufferWidth;
            const h = gl.drawingBufferHeight;
            const px = new Uint8Array(w * h * 4);
            gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
            window.shots = { ...(window.shots ?? {}), [key]: { w, h, px } };
            const cm = player.cameraManager;
            resolve({ w, h, camera: { x: cm.x, y: cm.y, zoom: cm.zoom } });
          }),
        );
      }),
    { key, camera },
  );
}

// Pixels either picture covers; how many of them differ by more than `tolerance`
// in any channel; how many of the second picture's solid pixels carry colour
// (channels apart, not grey or black).
function comparePictures(page, a, b, tolerance = 48) {
  return page.evaluate(
    ({ a, b, tolerance }) => {
      const A = window.shots[a];
      const B = window.shots[b];
      if (A.w !== B.w || A.h !== B.h) return { sizeMismatch: true };
      let covered = 0;
      let differ = 0;
      let solid = 0;
      let coloured = 0;
      for (let i = 0; i < A.px.length; i += 4) {
        if (A.px[i + 3] === 0 && B.px[i + 3] === 0) continue;
        covered++;
        let d = 0;
        for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(A.px[i + c] - B.px[i + c]));
        if (d > tolerance) differ++;
        if (B.px[i + 3] > 200) {
          solid++;
          const r = B.px[i];
          const g = B.px[i + 1];
          const bl = B.px[i + 2];
          if (Math.max(r, g, bl) - Math.min(r, g, bl) > 40) coloured++;
        }
      }
      return { pixels: A.px.length / 4, covered, differ, solid, coloured };
    },
    { a, b, tolerance },
  );
}

describe('spine 4.2', () => {
  let app;
  let page;
  let root;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-spine42-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  for (const example of EXAMPLES) {
    test(`${example.name}: straight and premultiplied, JSON and binary draw like the 4.1 export`, async () => {
      const ref = exampleFolder(root, '4.1', example, ['json']);
      const cur = exampleFolder(root, '4.2', example, ['json', 'skel']);
      for (const dir of [ref.dir, cur.dir]) await importFolder(page, dir);

      const reference = `${example.name}41straightjson`;
      await show(page, reference);
      const { camera } = await capture(page, reference);
      for (const { id, kind } of [...ref.ids, ...cur.ids]) {
        if (id === reference) continue;
        await show(page, id);
        assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), kind === 'pma', `${id}: premultiplied alpha as the atlas says`);
        await capture(page, id, camera);
        const s = await comparePictures(page, reference, id);
        assert.ok(!s.sizeMismatch, `${id}: same buffer size`);
        assert.ok(s.covered > s.pixels * 0.01, `${id}: drawn (${s.covered} of ${s.pixels} pixels)`);
        assert.ok(s.differ < s.covered * 0.02, `${id}: ${s.differ} of ${s.covered} pixels differ from ${reference}`);
        assert.ok(s.coloured > s.solid * 0.2, `${id}: in colour (${s.coloured} of ${s.solid} solid pixels)`);
      }
    });
  }

  test("cloud-pot's physics moves its parts between frames of its animation", async () => {
    const dir = join(root, 'cloud');
    const src = join(SPINE, '4.2', 'cloud-pot');
    mkdirSync(dir);
    for (const f of ['cloud-pot.skel', 'cloud-pot.atlas', 'cloud-pot.png']) copyFileSync(join(src, f), join(dir, f));
    const previous = await playerHandle(page);
    await importFolder(page, dir);
    await page.locator('[data-char-id="cloud-pot"]').click();
    await waitForNewPlayer(page, previous);

    const inspector = page.getByTestId('skeleton-inspector');
    await inspector.getByRole('tab', { name: 'Animations' }).click();
    await inspector.getByRole('button', { name: 'pot-moving-followed-by-rain', exact: true }).click();
    const offsets = () =>
      page.evaluate(() =>
        window.currentPlayer.skeleton.physicsConstraints.flatMap((c) => [c.xOffset, c.yOffset, c.rotateOffset, c.scaleOffset]).join(),
      );
    await page.waitForFunction(() => window.currentPlayer.skeleton.physicsConstraints.some((c) => Math.abs(c.xOffset) + Math.abs(c.yOffset) + Math.abs(c.rotateOffset) > 0.01));
    const seen = new Set();
    for (let i = 0; i < 5; i++) {
      seen.add(await offsets());
      await capture(page, `cloud${i}`);
    }
    assert.ok(seen.size > 1, 'physics offsets change from frame to frame');
    const s = await comparePictures(page, 'cloud0', 'cloud4', 8);
    assert.ok(s.covered > 0 && s.differ > 0, 'the picture moves');
    assert.ok(s.coloured > 0, 'cloud-pot draws in colour');
  });
});
