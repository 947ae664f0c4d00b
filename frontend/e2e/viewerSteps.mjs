// Steps shared by the viewer's browser tests and its benchmark: fixture
// folders under fresh ids, the folder import through the in-page picker, and
// waiting for the player of a newly chosen asset.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { FIXTURES } from './harness.mjs';

export const SPINE = join(FIXTURES, 'spine');
export const LINES = ['3.8', '4.0', '4.1', '4.2'];
export const tag = (line) => line.replace('.', '');

// One folder per line holding spineboy as JSON and as binary, under ids that
// no other line uses (the list keeps one record per id).
export function lineFolder(root, line) {
  const dir = join(root, `line${tag(line)}`);
  const src = join(SPINE, line, 'spineboy');
  mkdirSync(dir);
  copyFileSync(join(src, 'spineboy-pro.json'), join(dir, `boy${tag(line)}json.json`));
  copyFileSync(join(src, 'spineboy-pro.skel'), join(dir, `boy${tag(line)}skel.skel`));
  for (const kind of ['json', 'skel']) copyFileSync(join(src, 'spineboy.atlas'), join(dir, `boy${tag(line)}${kind}.atlas`));
  copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
  return dir;
}

// A 4.1 spineboy whose JSON is changed by `edit`, alone in its folder.
export function editedFolder(root, id, edit) {
  const dir = join(root, id);
  const src = join(SPINE, '4.1', 'spineboy');
  mkdirSync(dir);
  writeFileSync(join(dir, `${id}.json`), edit(readFileSync(join(src, 'spineboy-pro.json'), 'utf8')));
  copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
  copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
  return dir;
}

export async function importFolder(page, dir) {
  const picker = page.getByTestId('file-picker');
  // The shortcut table arrives with the settings; press until the picker asks.
  for (let i = 0; i < 20 && !(await picker.isVisible()); i++) {
    await page.keyboard.press('i');
    await picker.waitFor({ timeout: 1500 }).catch(() => {});
  }
  await picker.getByLabel('Folder path').fill(dir);
  await picker.getByRole('button', { name: 'Go' }).click();
  await picker.getByRole('button', { name: 'Select Folder' }).click();
  await picker.waitFor({ state: 'hidden' });
}

export async function playerHandle(page) {
  return page.evaluateHandle(() => window.currentPlayer ?? null);
}

// Waits until a switch newer than `previous` has published its player.
export async function waitForNewPlayer(page, previous) {
  await page.waitForFunction((prev) => !!window.currentPlayer && window.currentPlayer !== prev && !!window.currentPlayer.skeleton, previous, { timeout: 60000 });
}

export async function show(page, id) {
  const previous = await playerHandle(page);
  await page.locator(`[data-char-id="${id}"]`).click();
  await waitForNewPlayer(page, previous);
}

// Gives the page `window.pngPixels(base64)`: a PNG screenshot's RGBA pixels
// and width, decoded by the browser, so comparisons run beside the pixels.
export async function withPngPixels(page) {
  await page.evaluate(() => {
    window.pngPixels ??= async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return { data: ctx.getImageData(0, 0, c.width, c.height).data, width: img.width };
    };
  });
}

// Reads the drawing buffer in the frame the player just drew (its frame
// request was made before ours, so it runs first): alpha at the corners and
// the centre, and how many solid pixels carry colour.
export function pixelStats(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        requestAnimationFrame(() => {
          const gl = window.currentPlayer.gl;
          const w = gl.drawingBufferWidth;
          const h = gl.drawingBufferHeight;
          const px = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
          const alpha = (x, y) => px[(y * w + x) * 4 + 3];
          const r = Math.floor(Math.min(w, h) * 0.1);
          let opaque = 0;
          for (let y = (h >> 1) - r; y < (h >> 1) + r; y++) for (let x = (w >> 1) - r; x < (w >> 1) + r; x++) if (alpha(x, y) > 200) opaque++;
          let covered = 0;
          let solid = 0;
          let coloured = 0;
          for (let i = 0; i < px.length; i += 4) {
            if (px[i + 3] !== 0) covered++;
            if (px[i + 3] < 250) continue;
            solid++;
            if (Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 40) coloured++;
          }
          resolve({ w, h, corners: [alpha(0, 0), alpha(w - 1, 0), alpha(0, h - 1), alpha(w - 1, h - 1)], opaque, box: 4 * r * r, covered, solid, coloured });
        });
      }),
  );
}

export async function assertDrawn(page, label) {
  const s = await pixelStats(page);
  assert.ok(s.w > 0 && s.h > 0, `${label}: empty buffer`);
  assert.deepEqual(s.corners, [0, 0, 0, 0], `${label}: corners should be transparent`);
  assert.ok(s.opaque > s.box * 0.05, `${label}: too few opaque pixels at the centre (${s.opaque} of ${s.box})`);
  // A black or grey silhouette covers as much; spineboy's solid parts are
  // about half in colour.
  assert.ok(s.coloured > s.solid * 0.2, `${label}: only ${s.coloured} of ${s.solid} solid pixels in colour`);
}
