// Spine 4.2 exports end to end: straight and premultiplied atlases, JSON and
// binary skeletons draw the same picture as the 4.1 export of the example,
// and cloud-pot's physics moves its parts while its animation plays.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { SPINE, importFolder, show, tag } from './viewerSteps.mjs';

// Each 4.2 variant is compared with the 4.1 export drawn from JSON with its
// straight atlas; between the two examples every pairing of skeleton form
// and atlas kind is drawn once.
const EXAMPLES = [
  { name: 'spineboy', skeleton: 'spineboy-pro', variants: [['straight', 'json'], ['pma', 'skel']] },
  { name: 'coin', skeleton: 'coin-pro', variants: [['straight', 'skel'], ['pma', 'json']] },
];
const ATLAS_SUFFIX = { straight: '', pma: '-pma' };

// Copies one variant of an example into dir under its own id (the skeleton
// and its atlas share the id, so they group), with the atlas's page image.
function addVariant(dir, line, example, kind, form) {
  const src = join(SPINE, line, example.name);
  const atlas = `${example.name}${ATLAS_SUFFIX[kind]}.atlas`;
  const page = readFileSync(join(src, atlas), 'utf8').split(/\r?\n/).find((l) => l.trim().toLowerCase().endsWith('.png')).trim();
  if (!existsSync(join(dir, page))) copyFileSync(join(src, page), join(dir, page));
  const id = `${example.name}${tag(line)}${kind}${form}`;
  copyFileSync(join(src, `${example.skeleton}.${form}`), join(dir, `${id}.${form}`));
  copyFileSync(join(src, atlas), join(dir, `${id}.atlas`));
  return id;
}

// Lets the player draw one frame with the camera given (or its own), then
// keeps that frame's drawing buffer in the page under `key`.
async function capture(page, key, camera) {
  return page.evaluate(
    ({ key, camera }) =>
      new Promise((resolve) => {
        const player = window.currentPlayer;
        if (camera) player.cameraManager.set(camera);
        // The player's frame request was made before ours, so it draws first.
        requestAnimationFrame(() => {
          const gl = player.gl;
          const w = gl.drawingBufferWidth;
          const h = gl.drawingBufferHeight;
          const px = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
          window.shots = { ...(window.shots ?? {}), [key]: { w, h, px } };
          const cm = player.cameraManager;
          resolve({ w, h, camera: { x: cm.x, y: cm.y, zoom: cm.zoom } });
        });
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

// Names of the slots the player picks at up to `count` solid pixels of a kept
// picture, spread over it; the same points serve every picture of a test.
function slotsAtSolidPixels(page, key, count = 12) {
  return page.evaluate(
    ({ key, count }) => {
      const { w, h, px } = window.shots[key];
      const solid = [];
      for (let y = 0; y < h; y += 7) for (let x = 0; x < w; x += 7) if (px[(y * w + x) * 4 + 3] === 255) solid.push([x, y]);
      const rect = window.currentPlayer.canvas.getBoundingClientRect();
      const points = [];
      for (let i = 0; i < count && solid.length; i++) points.push(solid[Math.floor(((i + 0.5) * solid.length) / count)]);
      return points.map(([x, y]) => ({
        x: rect.left + ((x + 0.5) / w) * rect.width,
        y: rect.top + (1 - (y + 0.5) / h) * rect.height,
      }));
    },
    { key, count },
  );
}

const pickedSlots = (page, points) =>
  page.evaluate((points) => points.map((p) => window.currentPlayer.getSlotAt(p.x, p.y)?.data.name ?? null), points);

describe('spine 4.2', () => {
  let app;
  let page;
  let root;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-spine42-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    // Two imports: one folder per line, the 4.2 one with cloud-pot as well.
    const folders = { '4.1': join(root, 'line41'), '4.2': join(root, 'line42') };
    for (const dir of Object.values(folders)) mkdirSync(dir);
    for (const example of EXAMPLES) {
      addVariant(folders['4.1'], '4.1', example, 'straight', 'json');
      for (const [kind, form] of example.variants) addVariant(folders['4.2'], '4.2', example, kind, form);
    }
    const cloud = join(SPINE, '4.2', 'cloud-pot');
    for (const f of ['cloud-pot.skel', 'cloud-pot.atlas', 'cloud-pot.png']) copyFileSync(join(cloud, f), join(folders['4.2'], f));
    for (const dir of Object.values(folders)) await importFolder(page, dir);
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  for (const example of EXAMPLES) {
    test(`${example.name}: straight and premultiplied, JSON and binary draw and pick like the 4.1 export`, async () => {
      const reference = `${example.name}41straightjson`;
      await show(page, reference);
      const { camera } = await capture(page, reference);
      const points = await slotsAtSolidPixels(page, reference);
      const expectedSlots = await pickedSlots(page, points);
      assert.ok(expectedSlots.filter(Boolean).length > points.length / 2, `${reference}: slots under its solid pixels`);
      for (const [kind, form] of example.variants) {
        const id = `${example.name}42${kind}${form}`;
        await show(page, id);
        assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), kind === 'pma', `${id}: premultiplied alpha as the atlas says`);
        await capture(page, id, camera);
        const s = await comparePictures(page, reference, id);
        assert.ok(!s.sizeMismatch, `${id}: same buffer size`);
        assert.ok(s.covered > s.pixels * 0.01, `${id}: drawn (${s.covered} of ${s.pixels} pixels)`);
        assert.ok(s.differ < s.covered * 0.02, `${id}: ${s.differ} of ${s.covered} pixels differ from ${reference}`);
        assert.ok(s.coloured > s.solid * 0.2, `${id}: in colour (${s.coloured} of ${s.solid} solid pixels)`);
        assert.deepEqual(await pickedSlots(page, points), expectedSlots, `${id}: picks the slots ${reference} picks`);
      }
    });
  }

  test("cloud-pot's physics moves its parts between frames of its animation", async () => {
    await show(page, 'cloud-pot');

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
