// The viewer's picture against the runtimes' own: every line, JSON and
// binary, straight and premultiplied atlas, drawn in the real viewer with a
// fixed camera and a frozen pose and read back from the screen, then drawn by
// the same runtime module in a plain page on an opaque canvas.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openApp } from './harness.mjs';
import { LINES, SPINE, importFolder, show, tag, withPngPixels } from './viewerSteps.mjs';
import { startReferenceServer } from './referencePage.mjs';

// What each line draws: spineboy as JSON and binary, each with the straight
// and the premultiplied atlas; coin and cloud-pot (4.2 only) in two of those
// pairings, so every example meets both forms and both atlas kinds.
// `chroma` is the least mean colourfulness (max − min channel) its figure
// has when drawn right; a grey or black silhouette has next to none.
const EXAMPLES = [
  { name: 'spineboy', skeleton: 'spineboy-pro', tag: 'sb', chroma: 25, variants: [['json', false], ['skel', false], ['json', true], ['skel', true]] },
  { name: 'coin', skeleton: 'coin-pro', tag: 'coin', chroma: 25, variants: [['json', true], ['skel', false]] },
  { name: 'cloud-pot', skeleton: 'cloud-pot', tag: 'pot', chroma: 8, lines: ['4.2'], variants: [['json', false], ['skel', true]] },
];

// One folder per line holding every variant under an id no other line uses,
// with the page images its atlases name.
function drawingFolder(root, line) {
  const folder = `draw${tag(line)}`;
  const dir = join(root, folder);
  mkdirSync(dir);
  const cases = [];
  for (const example of EXAMPLES) {
    if (example.lines && !example.lines.includes(line)) continue;
    const src = join(SPINE, line, example.name);
    for (const [kind, pma] of example.variants) {
      const id = `${example.tag}${tag(line)}${kind}${pma ? '-pma' : ''}`;
      copyFileSync(join(src, `${example.skeleton}.${kind}`), join(dir, `${id}.${kind}`));
      copyFileSync(join(src, `${example.name}${pma ? '-pma' : ''}.atlas`), join(dir, `${id}.atlas`));
      cases.push({ example: example.name, chroma: example.chroma, line, id, kind, pma, folder });
    }
    for (const png of [`${example.name}.png`, `${example.name}-pma.png`]) copyFileSync(join(src, png), join(dir, png));
  }
  return { dir, cases };
}

// spineboy with parts set to multiply and screen, some over the others and
// some (the gun, the foot, the head's outline) over the empty background,
// where those modes read the background colour.
const BLEND_SLOTS = { gun: 'multiply', torso: 'multiply', 'front-foot': 'multiply', head: 'screen', 'rear-upper-arm': 'screen', goggles: 'screen' };

function blendFolder(root) {
  const dir = join(root, 'blend');
  mkdirSync(dir);
  const cases = [];
  for (const [line, pma] of [['3.8', true], ['4.2', false]]) {
    const src = join(SPINE, line, 'spineboy');
    const doc = JSON.parse(readFileSync(join(src, 'spineboy-pro.json'), 'utf8'));
    for (const slot of doc.slots) if (BLEND_SLOTS[slot.name]) slot.blend = BLEND_SLOTS[slot.name];
    const id = `modes${tag(line)}${pma ? '-pma' : ''}`;
    writeFileSync(join(dir, `${id}.json`), JSON.stringify(doc));
    copyFileSync(join(src, `spineboy${pma ? '-pma' : ''}.atlas`), join(dir, `${id}.atlas`));
    for (const png of ['spineboy.png', 'spineboy-pma.png']) copyFileSync(join(src, png), join(dir, png));
    cases.push({ example: 'modes', chroma: 15, line, id, kind: 'json', pma, folder: 'blend' });
  }
  return { dir, cases };
}

// 3.8 spineboy with each atlas under a name that does not say "pma": the
// page texels must tell.
function unnamedPmaFolder(root) {
  const dir = join(root, 'unnamed');
  const src = join(SPINE, '3.8', 'spineboy');
  mkdirSync(dir);
  const cases = [];
  for (const [id, pma] of [['guess38', true], ['plain38', false]]) {
    copyFileSync(join(src, 'spineboy-pro.skel'), join(dir, `${id}.skel`));
    copyFileSync(join(src, `spineboy${pma ? '-pma' : ''}.atlas`), join(dir, `${id}.atlas`));
    cases.push({ example: 'spineboy', chroma: 25, line: '3.8', id, kind: 'skel', pma, folder: 'unnamed' });
  }
  for (const png of ['spineboy.png', 'spineboy-pma.png']) copyFileSync(join(src, png), join(dir, png));
  return { dir, cases };
}

async function setBackground(page, hex) {
  await page.getByRole('button', { name: 'Open settings' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.getByRole('button', { name: 'Viewport' }).click();
  await settings.getByLabel('Background colour').fill(hex);
  await page.getByTestId('settings-overlay').click({ position: { x: 5, y: 400 } });
  await settings.waitFor({ state: 'hidden' });
}

// Freezes the shown skeleton in its setup pose under a fixed camera, and
// answers the camera and the visible part of the canvas.
async function freeze(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const p = window.currentPlayer;
        p.state.clearTracks();
        p.state.update = () => {};
        p.state.apply = () => false;
        // Physics (4.2) starts over from the setup pose and its clock stands.
        p.pose = Object.assign(Object.create(p.pose), { advance() {} });
        p.physicsResetPending = true;
        p.skeleton.setToSetupPose();
        p.userMoved = true;
        const camera = { x: p.cameraManager.x, y: p.cameraManager.y, zoom: p.cameraManager.zoom };
        const area = p.viewArea?.() ?? { left: 0, top: 0, right: p.canvas.clientWidth, bottom: p.canvas.clientHeight };
        const rect = p.canvas.getBoundingClientRect();
        requestAnimationFrame(() => requestAnimationFrame(() => resolve({ camera, area, rect: { x: rect.x, y: rect.y, w: p.canvas.width, h: p.canvas.height } })));
      }),
  );
}

// The visible part of the canvas in page pixels, less a band along its sides
// where the panels' shadows fall (the fit's margin keeps the skeleton clear).
const SHADOW = 16;
function clipOf(area, rect) {
  return { x: rect.x + area.left + SHADOW, y: rect.y + area.top + SHADOW, width: area.right - area.left - 2 * SHADOW, height: area.bottom - area.top - 2 * SHADOW };
}

// Per-pixel comparison of two PNG screenshots of the same size, decoded in a
// page: how many pixels differ by more than `levels` in any channel, the mean
// difference, and how colourful the reference is where it is not background.
// With `slack` 1 a pixel of `a` also matches any pixel of `b` one step away.
async function compare(page, a, b, background, levels, slack = 0) {
  await withPngPixels(page);
  return page.evaluate(
    async ({ a, b, background, levels, slack }) => {
      const { data: pa, width: w } = await window.pngPixels(a);
      const { data: pb } = await window.pngPixels(b);
      let off = 0;
      let sum = 0;
      let figure = 0;
      let chroma = 0;
      let dark = 0;
      const h = pa.length / 4 / w;
      const diff = (i, j) => Math.max(Math.abs(pa[i] - pb[j]), Math.abs(pa[i + 1] - pb[j + 1]), Math.abs(pa[i + 2] - pb[j + 2]));
      for (let i = 0; i < pa.length; i += 4) {
        const d = diff(i, i);
        sum += d;
        let near = d;
        const x = (i / 4) % w;
        const y = Math.floor(i / 4 / w);
        for (let dy = -slack; dy <= slack && near > levels; dy++)
          for (let dx = -slack; dx <= slack && near > levels; dx++)
            if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) near = Math.min(near, diff(i, i + 4 * (dy * w + dx)));
        if (near > levels) off++;
        const bg = Math.abs(pb[i] - background[0]) + Math.abs(pb[i + 1] - background[1]) + Math.abs(pb[i + 2] - background[2]);
        if (bg > 30) {
          figure++;
          chroma += Math.max(pb[i], pb[i + 1], pb[i + 2]) - Math.min(pb[i], pb[i + 1], pb[i + 2]);
          if (pb[i] + pb[i + 1] + pb[i + 2] < 60) dark++;
        }
      }
      const n = pa.length / 4;
      return { n, off, mean: sum / n, figure, chroma: chroma / Math.max(1, figure), dark: dark / Math.max(1, figure) };
    },
    { a: a.toString('base64'), b: b.toString('base64'), background, levels, slack },
  );
}

// Screen pixels that differ by more than LEVELS in a channel count as off.
// Both pictures come from the same runtime and GPU path, so they agree to
// rounding; what differs is the page compositing the viewer's translucent
// canvas over its background (±1–3 levels where alpha is partial). 12 levels
// is below the 16–31 levels of a doubly multiplied fringe. On the light
// background every fixture measures 0.000 % off; 0.1 % of the area leaves
// room for stray edge pixels while a one-pixel dark ring round the coin
// (0.4 %), a see-through visor or darkened outlines are above it.
const LEVELS = 12;
const MAX_OFF = 0.001;
const MAX_OFF_ACROSS_LINES = 0.01;
const DARK = '#080708';
const LIGHT = '#e8e2d4';

describe('drawing against the runtimes', () => {
  let app;
  let page;
  let root;
  let reference;
  let refBrowser;
  let refPage;
  const cases = [];
  const blendCases = [];
  const unnamedCases = [];

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-drawing-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).waitFor();
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    for (const line of LINES) {
      const made = drawingFolder(root, line);
      await importFolder(page, made.dir);
      cases.push(...made.cases);
    }
    const modes = blendFolder(root);
    await importFolder(page, modes.dir);
    blendCases.push(...modes.cases);
    const unnamed = unnamedPmaFolder(root);
    await importFolder(page, unnamed.dir);
    unnamedCases.push(...unnamed.cases);
    // The imports' notices go a few seconds after each import; on a fast
    // machine the first comparison would come while they still cover the stage.
    await page.waitForFunction(() => !document.querySelector('[data-testid="activities"]')?.textContent?.trim(), null, { timeout: 30000 });
    reference = await startReferenceServer(root);
    refBrowser = await launchBrowser();
    refPage = await (await refBrowser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    await refPage.goto(reference.origin + '/');
    await refPage.waitForFunction(() => window.referenceReady === true);
  });

  after(async () => {
    await refBrowser?.close();
    await reference?.close();
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // Shows case `c` frozen, draws it in the reference page on an opaque canvas
  // of the colour the page shows around it, and compares the two.
  async function againstReference(c) {
    await show(page, c.id);
    assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), c.pma, `${c.id}: starts with the atlas's own blending`);
    const { camera, area, rect } = await freeze(page);
    const clip = clipOf(area, rect);
    const shown = await page.screenshot({ clip });
    // What the page shows where no skeleton is: the reference's clear colour.
    await page.evaluate(() => (window.currentPlayer.canvas.style.visibility = 'hidden'));
    const bare = await page.screenshot({ clip: { ...clip, width: 4, height: 4 } });
    await page.evaluate(() => (window.currentPlayer.canvas.style.visibility = ''));
    await withPngPixels(refPage);
    const rgb = await refPage.evaluate(async (b64) => {
      const { data, width } = await window.pngPixels(b64);
      const at = (width + 1) * 4;
      return [...data.slice(at, at + 3)];
    }, bare.toString('base64'));
    const ext = c.kind;
    await refPage.evaluate((o) => window.drawReference(o), {
      line: c.line,
      skel: `/fx/${c.folder}/${c.id}.${ext}`,
      atlas: `/fx/${c.folder}/${c.id}.atlas`,
      binary: ext === 'skel',
      pma: c.pma,
      camera,
      width: rect.w,
      height: rect.h,
      rgb,
    });
    const drawn = await refPage.screenshot({ clip: { ...clip, x: clip.x - rect.x, y: clip.y - rect.y } });
    const s = await compare(refPage, shown, drawn, rgb, LEVELS);
    // The reference itself must be a coloured figure, so agreeing with it
    // cannot mean agreeing on a black silhouette.
    assert.ok(s.figure > s.n * 0.02, `${c.id}: reference shows almost no figure (${s.figure} of ${s.n})`);
    assert.ok(s.chroma > c.chroma && s.dark < 0.5, `${c.id}: reference is not in colour (chroma ${s.chroma.toFixed(1)}, dark ${s.dark.toFixed(2)})`);
    assert.ok(s.off / s.n <= MAX_OFF, `${c.id} on rgb(${rgb}): ${s.off} of ${s.n} pixels differ by more than ${LEVELS} levels (mean ${s.mean.toFixed(2)})`);
    return `${c.id} on rgb(${rgb}): off ${((s.off / s.n) * 100).toFixed(3)} % mean ${s.mean.toFixed(2)} chroma ${s.chroma.toFixed(1)}`;
  }

  // A light background: edges darkened by compositing and see-through parts
  // stand out against it, where the default near-black hides them.
  test('every line, JSON and binary, straight and premultiplied, matches the runtime drawing in colour', async () => {
    await setBackground(page, LIGHT);
    const results = [];
    for (const c of cases) results.push(await againstReference(c));
    console.log(results.join('\n'));
  });

  // Multiply and screen read the colour beneath them, so over the empty
  // canvas they show the background through; additive adds light to it.
  test('multiply, screen, additive and normal slots match the runtime on the dark default and on a light background', async () => {
    const picked = [...blendCases, ...cases.filter((c) => (c.example === 'coin' && c.line === '4.2') || (c.example === 'spineboy' && c.line === '4.0' && c.kind === 'skel'))];
    const results = [];
    // The folder imported last is on screen; start from an asset not picked.
    await show(page, cases[0].id);
    for (const hex of [DARK, LIGHT]) {
      await setBackground(page, hex);
      for (const c of picked) results.push(await againstReference(c));
    }
    console.log(results.join('\n'));
  });

  test('a 3.8 atlas whose name does not say PMA is drawn as its page texels are, until the toggle says otherwise', async () => {
    await setBackground(page, LIGHT);
    await show(page, cases[0].id);
    const results = [];
    for (const c of unnamedCases) results.push(await againstReference(c));
    console.log(results.join('\n'));
    // The user's choice wins over the texels, also on the next showing.
    const [guessed, plain] = unnamedCases;
    await show(page, guessed.id);
    await page.getByTestId('skeleton-inspector').getByTitle('Premultiplied Alpha').click();
    await page.waitForFunction(() => window.currentPlayer.isPMA === false);
    await show(page, plain.id);
    await show(page, guessed.id);
    assert.equal(await page.evaluate(() => window.currentPlayer.isPMA), false, 'the toggle was not remembered over the texels');
  });

  // The lines' exports of an example hold the same skeleton and images, so
  // under one camera every line draws the picture of the 4.1 export. The
  // exports resample the line art differently (3.8 most: about 0.6 % of the
  // area stays off along inner outlines even allowing a pixel's shift), so a
  // pixel counts as matching when one within a pixel's step matches, and 1 %
  // may stay off; a missing body part, a black or see-through figure is far
  // above that.
  test('the same example agrees across lines under one camera', async () => {
    const results = [];
    for (const example of ['spineboy', 'coin']) {
      const pick = (line) => cases.find((c) => c.example === example && c.line === line);
      const base = pick('4.1');
      await show(page, base.id);
      const { camera, area, rect } = await freeze(page);
      const clip = clipOf(area, rect);
      const expected = await page.screenshot({ clip });
      for (const line of LINES.filter((l) => l !== '4.1')) {
        const c = pick(line);
        await show(page, c.id);
        await freeze(page);
        await page.evaluate(
          (cam) =>
            new Promise((resolve) => {
              window.currentPlayer.cameraManager.set(cam);
              requestAnimationFrame(() => requestAnimationFrame(resolve));
            }),
          camera,
        );
        const s = await compare(refPage, await page.screenshot({ clip }), expected, [0, 0, 0], LEVELS, 1);
        results.push(`${c.id} against ${base.id}: off ${((s.off / s.n) * 100).toFixed(3)} % mean ${s.mean.toFixed(2)}`);
        assert.ok(s.off / s.n <= MAX_OFF_ACROSS_LINES, `${c.id}: ${s.off} of ${s.n} pixels differ from ${base.id} by more than ${LEVELS} levels`);
      }
    }
    console.log(results.join('\n'));
  });
});
