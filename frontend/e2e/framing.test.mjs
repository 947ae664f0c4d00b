// The first view of an asset: the fitted skeleton's drawn pixels lie in the
// part of the canvas the open panels leave free (at first, after a window
// resize, after a skin change), and a failed load leaves a clear canvas that
// says why.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { LINES, SPINE, editedFolder, importFolder, playerHandle, show, tag, waitForNewPlayer, withPngPixels } from './viewerSteps.mjs';

// The panels floating over the canvas, found by what they are rather than by
// the viewer's own bookkeeping.
const PANELS = ['header.top-bar', '[data-testid="skeleton-inspector"]', '[data-testid="asset-list"]', '[data-testid="bottom-panel"]'];

// The bounding box, in page pixels, of the pixels the player drew in its last
// frame (read in the next frame, after the player's own), and the rectangles
// of the canvas and of each panel.
function layout(page) {
  return page.evaluate(
    (panels) =>
      new Promise((resolve) => {
        requestAnimationFrame(() => {
          const p = window.currentPlayer;
          const gl = p.gl;
          const w = gl.drawingBufferWidth;
          const h = gl.drawingBufferHeight;
          const px = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
          let [x0, y0, x1, y1] = [w, h, -1, -1];
          for (let y = 0; y < h; y++)
            for (let x = 0; x < w; x++)
              if (px[(y * w + x) * 4 + 3] > 8) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                if (y > y1) y1 = y;
              }
          const c = p.canvas.getBoundingClientRect();
          const sx = c.width / w;
          const sy = c.height / h;
          const rect = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
          resolve({
            drawn: x1 < 0 ? null : { left: c.left + x0 * sx, right: c.left + (x1 + 1) * sx, top: c.top + (h - 1 - y1) * sy, bottom: c.top + (h - y0) * sy },
            canvas: rect(c),
            panels: panels.map((sel) => ({ sel, ...rect(document.querySelector(sel).getBoundingClientRect()) })),
          });
        });
      }),
    PANELS,
  );
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function assertInView(page, label) {
  // The fit follows layout changes on the next frames; let them settle.
  let last;
  for (let i = 0; i < 20; i++) {
    last = await layout(page);
    const d = last.drawn;
    const inside = d && d.left >= last.canvas.left && d.right <= last.canvas.right && d.top >= last.canvas.top && d.bottom <= last.canvas.bottom;
    if (inside && !last.panels.some((r) => overlaps(d, r))) break;
    await page.waitForTimeout(100);
  }
  const d = last.drawn;
  assert.ok(d, `${label}: nothing drawn`);
  const size = Math.max(d.right - d.left, d.bottom - d.top);
  assert.ok(size > 100, `${label}: the skeleton is drawn too small to judge (${JSON.stringify(d)})`);
  for (const r of last.panels) assert.ok(!overlaps(d, r), `${label}: drawn ${JSON.stringify(d)} reaches under ${r.sel} ${JSON.stringify(r)}`);
  assert.ok(d.left >= last.canvas.left && d.right <= last.canvas.right && d.top >= last.canvas.top && d.bottom <= last.canvas.bottom, `${label}: drawn outside the canvas`);
}

// spineboy composed from skins, as mix-and-match is: "default" is empty,
// "head" holds the head's attachments and "full" all of them, and every bone
// below the root belongs to the skins that use it, so a skin's bones have no
// world transform until a pose is computed with that skin worn.
function outfits(json) {
  const doc = JSON.parse(json);
  const all = doc.skins[0].attachments;
  const headSlots = ['head', 'eye', 'mouth', 'goggles', 'neck'];
  const boneOf = Object.fromEntries(doc.slots.map((s) => [s.name, s.bone]));
  for (const bone of doc.bones.slice(1)) bone.skin = true;
  doc.skins = [
    { name: 'default', attachments: {} },
    { name: 'head', bones: [...new Set(headSlots.map((slot) => boneOf[slot]))], attachments: Object.fromEntries(headSlots.map((slot) => [slot, all[slot]])) },
    { name: 'full', bones: doc.bones.slice(1).map((b) => b.name), attachments: all },
  ];
  // Deform timelines name the skin of their attachment.
  for (const animation of Object.values(doc.animations)) {
    for (const key of ['attachments', 'deform']) {
      if (animation[key]?.default) animation[key] = { full: animation[key].default };
    }
  }
  return JSON.stringify(doc);
}

describe('framing and canvas notices', () => {
  let app;
  let page;
  let root;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-framing-'));
    app = await openApp();
    page = app.page;
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('the fitted skeleton lies in the free part of the canvas, again after a window resize', async () => {
    // One binary spineboy per player line, each alone in its folder.
    const ids = ['fit38', 'fit41'];
    for (const [id, line] of [[ids[0], '3.8'], [ids[1], '4.1']]) {
      const dir = join(root, id);
      const src = join(SPINE, line, 'spineboy');
      mkdirSync(dir);
      copyFileSync(join(src, 'spineboy-pro.skel'), join(dir, `${id}.skel`));
      copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
      copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
    }
    for (const id of ids) {
      const previous = await playerHandle(page);
      await importFolder(page, join(root, id));
      await waitForNewPlayer(page, previous);
    }
    for (const size of [{ width: 1400, height: 900 }, { width: 1000, height: 620 }, { width: 1600, height: 700 }]) {
      await page.setViewportSize(size);
      for (const id of ids) {
        await show(page, id);
        await assertInView(page, `${id} at ${size.width}×${size.height}`);
      }
    }
    // Resizing with the asset on screen refits it too.
    await page.setViewportSize({ width: 1000, height: 620 });
    await assertInView(page, 'after a resize with fit41 shown');
  });

  // spineboy's "jump" rises far above its setup pose: the view fitted to the
  // whole animation keeps every moment of it in the free part of the canvas,
  // when the animation is chosen and again after "Center View".
  test('an animation that leaves its setup pose stays in view at every moment', async () => {
    const id = 'jump42';
    const dir = join(root, id);
    const src = join(SPINE, '4.2', 'spineboy');
    mkdirSync(dir);
    copyFileSync(join(src, 'spineboy-pro.skel'), join(dir, `${id}.skel`));
    copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
    copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
    await page.setViewportSize({ width: 1000, height: 620 });
    // The bottom panel closed, as a window this narrow starts: with it open
    // the 268 px left above it hold the whole jump, and its crouch at the
    // start and end is drawn under 100 px high.
    const bottom = page.getByTestId('bottom-panel');
    await bottom.getByRole('button', { name: 'Toggle Panel' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="bottom-panel"]')?.classList.contains('collapsed'));
    const previous = await playerHandle(page);
    await importFolder(page, dir);
    await waitForNewPlayer(page, previous);
    const inspector = page.getByTestId('skeleton-inspector');
    await inspector.locator('[data-anim="jump"]').click();
    // Paused as the user pauses: the mixer's rows own each track's speed and
    // put it back every frame, so a pose held any other way plays on (by
    // several frames on a busy machine, into the landing crouch).
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.currentPlayer.state.getCurrent(0).timeScale === 0);
    const atShare = (share) =>
      page.evaluate(
        (f) =>
          new Promise((resolve) => {
            const entry = window.currentPlayer.state.getCurrent(0);
            entry.trackTime = f * entry.animation.duration;
            requestAnimationFrame(() => requestAnimationFrame(resolve));
          }),
        share,
      );
    const shares = [0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9];
    for (const f of shares) {
      await atShare(f);
      await assertInView(page, `jump at ${f * 100} %`);
    }
    // Zoomed in by the wheel, then centred again with the animation paused
    // at its highest point.
    const box = await page.locator('canvas.spine-canvas[data-kind="4.x"]').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 15; i++) await page.mouse.wheel(0, -100);
    await inspector.getByRole('button', { name: 'Center View' }).click();
    for (const f of shares) {
      await atShare(f);
      await assertInView(page, `jump at ${f * 100} % after Center View`);
    }
    await bottom.getByRole('button', { name: 'Toggle Panel' }).click();
    await page.getByTestId('log-console').waitFor();
  });

  test('a skin-composed skeleton says its empty skin is empty on every line, then fits each chosen skin', async () => {
    const notice = page.getByTestId('canvas-notice');
    const inspector = page.getByTestId('skeleton-inspector');
    for (const line of LINES) {
      const id = `outfits${tag(line)}`;
      const dir = join(root, id);
      const src = join(SPINE, line, 'spineboy');
      mkdirSync(dir);
      writeFileSync(join(dir, `${id}.json`), outfits(readFileSync(join(src, 'spineboy-pro.json'), 'utf8')));
      copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
      copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
      const previous = await playerHandle(page);
      await importFolder(page, dir);
      await waitForNewPlayer(page, previous);
      await notice.waitFor();
      assert.equal((await notice.textContent()).trim(), 'This skin is empty — pick one under OUTFITS', `${line}: no empty-skin notice`);
      // "head" first, so a fit with the bounds of the skin before would crop "full".
      for (const skin of ['head', 'full']) {
        await inspector.getByRole('button', { name: skin, exact: true }).click();
        await notice.waitFor({ state: 'detached' });
        await assertInView(page, `${line} skin ${skin}`);
      }
    }
  });

  // Every kind of failure: the notice sits in the free part of the canvas
  // at 1000×620, whole, says what went wrong and what to do, matches the log
  // console's error, and the library row is marked with the same words.
  test('a failed load clears the canvas and says on it, in the log and on its row what failed and what to do', async () => {
    await page.setViewportSize({ width: 1000, height: 620 });
    const broken = (id, line, file, cut) => {
      const dir = join(root, id);
      const src = join(SPINE, line, 'spineboy');
      mkdirSync(dir);
      const ext = file.split('.').pop();
      const bytes = readFileSync(join(src, file));
      writeFileSync(join(dir, `${id}.${ext}`), bytes.subarray(0, Math.floor(bytes.length * cut)));
      copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
      copyFileSync(join(src, 'spineboy.png'), join(dir, 'spineboy.png'));
      return dir;
    };
    // A page image whose data chunk fails its checksum: an <img> still shows
    // it, but it cannot be decoded for drawing.
    const corrupt = (id, line) => {
      const dir = join(root, id);
      const src = join(SPINE, line, 'spineboy');
      mkdirSync(dir);
      copyFileSync(join(src, 'spineboy-pro.skel'), join(dir, `${id}.skel`));
      copyFileSync(join(src, 'spineboy.atlas'), join(dir, `${id}.atlas`));
      writeFileSync(join(dir, 'spineboy.png'), withBadChecksum(readFileSync(join(src, 'spineboy.png'))));
      return dir;
    };
    const nopage = editedFolder(root, 'nopage', (json) => json);
    rmSync(join(nopage, 'spineboy.png'));
    const noatlas = editedFolder(root, 'noatlas', (json) => json);
    rmSync(join(noatlas, 'noatlas.atlas'));
    const cases = [
      { id: 'future', dir: editedFolder(root, 'future', (json) => json.replace('"spine": "4.1.17"', '"spine": "4.3.13"')), says: /4\.3\.13/ },
      { id: 'nopage', dir: nopage, says: /^Page image spineboy\.png is missing beside nopage\.atlas — put it there and re-import$/ },
      { id: 'noatlas', dir: noatlas, says: /^No atlas file for noatlas\.json — / },
      { id: 'bad41', dir: corrupt('bad41', '4.1'), says: /^Page image spineboy\.png beside bad41\.atlas cannot be used: the file is damaged/ },
      { id: 'bad38', dir: corrupt('bad38', '3.8'), says: /^Page image spineboy\.png beside bad38\.atlas cannot be used: the file is damaged/ },
      { id: 'cut40', dir: broken('cut40', '4.0', 'spineboy-pro.json', 0.5), says: /cut40\.json/ },
      { id: 'cut38', dir: broken('cut38', '3.8', 'spineboy-pro.skel', 0.3), says: /cut38\.skel/ },
    ];
    for (const dir of [editedFolder(root, 'good', (json) => json), ...cases.map((c) => c.dir)]) await importFolder(page, dir);
    const notice = page.getByTestId('canvas-notice');
    for (const c of cases) {
      // A drawn skeleton first, so there is a picture to clear.
      await show(page, 'good');
      assert.ok((await figurePixels(page)) > 1000, `${c.id}: the picture before is drawn`);
      await page.locator(`[data-char-id="${c.id}"]`).click();
      await notice.and(page.getByRole('alert')).waitFor();
      const text = (await notice.textContent()).trim();
      assert.match(text, c.says, `${c.id}: the notice says "${text}"`);
      assert.ok(text.includes(' — '), `${c.id}: "${text}" does not say what to do`);
      const errors = await page.getByTestId('log-console').locator('.card.level-error .label').allTextContents();
      assert.ok(errors.map((e) => e.trim()).includes(text), `${c.id}: "${text}" is not among the console's errors ${JSON.stringify(errors)}`);
      assert.equal(await figurePixels(page), 0, `${c.id}: the canvas still shows a picture`);
      // An empty canvas is not left for the compositor to draw each frame.
      assert.equal(await page.locator('canvas.spine-canvas:visible').count(), 0, `${c.id}: an empty canvas is still displayed`);
      const placed = await page.evaluate(
        (panels) => {
          const el = document.querySelector('[data-testid="canvas-notice"]');
          const r = el.getBoundingClientRect();
          const box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          const covers = panels.map((sel) => document.querySelector(sel).getBoundingClientRect()).map((p) => ({ left: p.left, top: p.top, right: p.right, bottom: p.bottom }));
          return { box, covers, clipped: el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1, inWindow: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
        },
        PANELS,
      );
      assert.ok(!placed.clipped && placed.inWindow, `${c.id}: the notice is clipped ${JSON.stringify(placed.box)}`);
      for (const r of placed.covers) assert.ok(!overlaps(placed.box, r), `${c.id}: the notice ${JSON.stringify(placed.box)} lies under a panel ${JSON.stringify(r)}`);
      const row = page.locator(`[data-char-id="${c.id}"]`);
      assert.equal(await row.locator('.missing').getAttribute('title'), text, `${c.id}: the row's mark does not say what the notice says`);
      assert.equal(await row.locator('.dot').evaluate((d) => getComputedStyle(d).backgroundColor), 'rgb(255, 77, 77)', `${c.id}: the row's dot is not red`);
    }
  });
});

// The PNG with the checksum of its first data chunk spoilt.
function withBadChecksum(png) {
  const out = Buffer.from(png);
  for (let at = 8; at < out.length; ) {
    const length = out.readUInt32BE(at);
    if (out.toString('latin1', at + 4, at + 8) === 'IDAT') {
      out[at + 8 + length] ^= 0xff;
      return out;
    }
    at += 12 + length;
  }
  throw new Error('no IDAT chunk');
}

// Screen pixels between the panels that differ from the same area with the
// canvases hidden (the panels themselves change as log lines arrive). The
// notices under the top bar ("… added") leave a few seconds after an import,
// maybe between the two shots, and blur the canvas behind them: both shots
// are taken without them.
async function figurePixels(page) {
  const box = (sel) => page.locator(sel).boundingBox();
  const [top, left, right, bottom] = await Promise.all(PANELS.map(box));
  const clip = { x: left.x + left.width, y: top.y + top.height, width: right.x - left.x - left.width, height: bottom.y - top.y - top.height };
  // A style rule, so a notice that comes meanwhile is hidden too.
  const hide = (selectors) =>
    page.evaluate((rule) => {
      document.getElementById('figure-pixels')?.remove();
      if (!rule) return;
      const style = Object.assign(document.createElement('style'), { id: 'figure-pixels', textContent: `${rule} { visibility: hidden !important; }` });
      document.head.append(style);
    }, selectors.join(', '));
  await hide(['[data-testid="activities"]']);
  const shown = await page.screenshot({ clip });
  await hide(['[data-testid="activities"]', 'canvas.spine-canvas']);
  const bare = await page.screenshot({ clip });
  await hide([]);
  await withPngPixels(page);
  return page.evaluate(
    async ({ a, b }) => {
      const [pa, pb] = [(await window.pngPixels(a)).data, (await window.pngPixels(b)).data];
      let n = 0;
      for (let i = 0; i < pa.length; i += 4) if (Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]) > 24) n++;
      return n;
    },
    { a: shown.toString('base64'), b: bare.toString('base64') },
  );
}
