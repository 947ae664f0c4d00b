// Exports through the real page and back end, read back with Debian's
// FFmpeg tools: spineboy "run" of every runtime line in every format (frame
// count without the seam frame, size, transparency, colour against the
// lossless PNG frames), every animation of an asset as one download, and a
// cancelled batch that leaves nothing behind.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { LINES, importFolder, lineFolder, show, tag } from './viewerSteps.mjs';

// Format, its button, whether corners stay transparent, and how far its
// colours may stray from the lossless frames (4:2:0 video smears colour
// across the edges of these small frames; a swapped channel or a missed
// premultiply strays by far more).
const FORMATS = [
  { id: 'png-sequence', label: 'PNG sequence', alpha: true, tolerance: 0 },
  { id: 'gif', label: 'GIF', alpha: true, tolerance: 14 },
  { id: 'apng', label: 'APNG', alpha: true, tolerance: 1 },
  { id: 'mp4', label: 'MP4', alpha: false, tolerance: 20 },
  { id: 'webm', label: 'WebM', alpha: true, tolerance: 20 },
  { id: 'mov', label: 'MOV', alpha: true, tolerance: 4 },
];
const BACKGROUND = [8, 7, 8];

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=width,height,nb_read_frames,codec_name', '-of', 'json', file], { encoding: 'utf8' });
  const s = JSON.parse(out).streams[0];
  return { width: s.width, height: s.height, frames: Number(s.nb_read_frames), codec: s.codec_name };
}

// The first frame as RGBA; VP9's alpha is read by libvpx's decoder only.
function firstFrame(file, codec) {
  const decoder = codec === 'vp9' ? ['-c:v', 'libvpx-vp9'] : [];
  return execFileSync('ffmpeg', ['-v', 'error', ...decoder, '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], { maxBuffer: 1 << 28 });
}

function zipEntries(file, folder) {
  const script = 'import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nz.extractall(sys.argv[2])\nprint("\\n".join(z.namelist()))';
  return execFileSync('python3', ['-c', script, file, folder], { encoding: 'utf8' }).trim().split('\n');
}

// Mean colour distance over the pixels inside the skeleton (the reference
// and its neighbours fully covered). A frame made one pixel larger for an
// even-sided codec is centred on the same point: compare it offset by half
// its extra size.
function colourDistance(reference, size, pixels, pixelSize) {
  const [w, h] = size;
  const dx = Math.floor((pixelSize[0] - w) / 2);
  const dy = Math.floor((pixelSize[1] - h) / 2);
  const opaque = (x, y) => reference[(y * w + x) * 4 + 3] === 255;
  let sum = 0;
  let n = 0;
  for (let y = 1; y < h - 1; y++)
    for (let x = 1; x < w - 1; x++) {
      if (!(opaque(x, y) && opaque(x - 1, y) && opaque(x + 1, y) && opaque(x, y - 1) && opaque(x, y + 1))) continue;
      const i = (y * w + x) * 4;
      const j = ((y + dy) * pixelSize[0] + x + dx) * 4;
      sum += Math.abs(reference[i] - pixels[j]) + Math.abs(reference[i + 1] - pixels[j + 1]) + Math.abs(reference[i + 2] - pixels[j + 2]);
      n += 3;
    }
  return { mean: n ? sum / n : Infinity, covered: n / 3 };
}

describe('export', () => {
  let app;
  let page;
  let root;
  const dialog = () => page.getByTestId('export-dialog');
  const inspector = () => page.getByTestId('skeleton-inspector');

  async function download(start) {
    const [file] = await Promise.all([page.waitForEvent('download', { timeout: 180000 }), start()]);
    const path = join(root, `${Date.now()}-${file.suggestedFilename()}`);
    await file.saveAs(path);
    return { name: file.suggestedFilename(), path };
  }

  async function playAnimation(name) {
    await inspector().getByRole('tab', { name: 'Animations' }).click();
    await inspector().getByRole('button', { name, exact: true }).click();
    await page.waitForFunction((name) => window.currentPlayer.state.getCurrent(0)?.animation?.name === name, name);
  }

  async function openExport() {
    await inspector().getByRole('button', { name: 'Export', exact: true }).click();
    await dialog().waitFor();
    return dialog();
  }

  async function shownSize() {
    const text = await dialog().getByTestId('export-size').textContent();
    return text.split('×').map((v) => Number(v.trim()));
  }

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'orvane-export-'));
    app = await openApp();
    page = app.page;
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    for (const line of LINES) await importFolder(page, lineFolder(root, line));
  });

  after(async () => {
    await app?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('spineboy "run" of every line in every format: one loop without the seam frame, its size, alpha and colours', { timeout: 1_800_000 }, async () => {
    for (const line of LINES) {
      const id = `boy${tag(line)}json`;
      await show(page, id);
      await playAnimation('run');
      const duration = await page.evaluate(() => window.currentPlayer.state.getCurrent(0).animation.duration);
      const frames = Math.round(duration * 30);
      const d = await openExport();
      let reference = null;
      let referenceSize = null;
      for (const f of FORMATS) {
        const where = `${line} ${f.id}`;
        await d.getByRole('radio', { name: f.label, exact: true }).click();
        await d.getByLabel('Scale', { exact: true }).fill('0.25');
        await d.getByTestId('export-range').filter({ hasText: `frames 0–${frames - 1}, ${frames} at 30 fps` }).waitFor();
        const [width, height] = await shownSize();
        if (f.id === 'mp4' || f.id === 'webm') assert.deepEqual([width % 2, height % 2], [0, 0], where);
        const file = await download(() => d.getByRole('button', { name: 'Export', exact: true }).click());
        await d.getByTestId('export-outcome').filter({ hasText: `Saved: ${file.name}` }).waitFor();
        let first;
        if (f.id === 'png-sequence') {
          assert.equal(file.name, `${id}_run.zip`, where);
          const folder = join(root, `${id}-frames`);
          const names = zipEntries(file.path, folder);
          assert.equal(names.length, frames, `${where}: frames`);
          assert.equal(names[0], `${id}_run_0000.png`);
          const p = probe(join(folder, names[0]));
          assert.deepEqual([p.width, p.height], [width, height], where);
          first = firstFrame(join(folder, names[0]), p.codec);
          reference = first;
          referenceSize = [width, height];
        } else {
          assert.equal(file.name, `${id}_run.${f.id === 'apng' ? 'png' : f.id}`, where);
          const p = probe(file.path);
          assert.equal(p.frames, frames, `${where}: frames`);
          assert.deepEqual([p.width, p.height], [width, height], where);
          first = firstFrame(file.path, p.codec);
        }
        assert.equal(first.length, width * height * 4, where);
        const corner = [...first.subarray(0, 4)];
        if (f.alpha) assert.ok(corner[3] < 8, `${where}: the corner is transparent (${corner})`);
        else assert.ok(corner.slice(0, 3).every((v, i) => Math.abs(v - BACKGROUND[i]) <= 4) && corner[3] === 255, `${where}: the corner is the background (${corner})`);
        const { mean, covered } = colourDistance(reference, referenceSize, first, [width, height]);
        assert.ok(covered > width * height * 0.03, `${where}: the skeleton covers the frame (${covered} pixels)`);
        assert.ok(mean <= f.tolerance + 0.5, `${where}: colours within ${f.tolerance} of the PNG frame (mean ${mean.toFixed(2)})`);
      }
      await d.getByRole('button', { name: 'Close' }).click();
      await d.waitFor({ state: 'hidden' });
    }
  });

  test('the pose on screen exports as one PNG of the shown size, over the background or transparent', async () => {
    await show(page, 'boy41skel');
    const d = await openExport();
    await d.getByRole('radio', { name: 'Frame (PNG)', exact: true }).click();
    await d.getByLabel('Scale', { exact: true }).fill('0.5');
    await d.getByRole('checkbox', { name: 'Viewer background' }).check();
    const [width, height] = await shownSize();
    for (const background of [true, false]) {
      if (!background) await d.getByRole('checkbox', { name: 'Viewer background' }).uncheck();
      const still = await download(() => d.getByRole('button', { name: 'Export', exact: true }).click());
      assert.equal(still.name, 'boy41skel.png');
      await d.getByTestId('export-outcome').filter({ hasText: 'Saved: boy41skel.png' }).waitFor();
      const p = probe(still.path);
      assert.deepEqual([p.codec, p.frames, p.width, p.height], ['png', 1, width, height]);
      const pixels = firstFrame(still.path, p.codec);
      const corner = [...pixels.subarray(0, 4)];
      assert.deepEqual(corner, background ? [...BACKGROUND, 255] : [0, 0, 0, 0]);
      let covered = 0;
      for (let i = 3; i < pixels.length; i += 4) covered += pixels[i] === 255 && (background ? pixels[i - 3] > 40 || pixels[i - 2] > 40 : true) ? 1 : 0;
      assert.ok(covered > width * height * 0.05, `the skeleton is drawn (${covered} pixels)`);
    }
    await d.getByRole('button', { name: 'Close' }).click();
    await d.waitFor({ state: 'hidden' });
  });

  test('every animation of an asset exports as one download, and a cancelled batch leaves nothing', async () => {
    await show(page, 'boy42json');
    await playAnimation('walk');
    const shown = await page.evaluate(() => window.currentPlayer.state.getCurrent(0).animation.name);
    const animations = await page.evaluate(() => window.currentPlayer.skeleton.data.animations.map((a) => a.name));
    const d = await openExport();
    await d.getByRole('radio', { name: 'GIF', exact: true }).click();
    await d.getByRole('button', { name: 'All of this asset' }).click();
    await d.getByLabel('Scale', { exact: true }).fill('0.1');
    await d.getByLabel('Frames per second').selectOption('12');
    await d.getByTestId('export-range').filter({ hasText: `${animations.length} animations` }).waitFor();
    const archive = await download(() => d.getByRole('button', { name: 'Export', exact: true }).click());
    assert.equal(archive.name, 'boy42json.zip');
    const folder = join(root, 'all');
    const names = zipEntries(archive.path, folder);
    assert.deepEqual(names.sort(), animations.map((a) => `boy42json_${a}.gif`).sort());
    for (const name of names) assert.ok(probe(join(folder, name)).frames >= 1, name);
    await d.getByTestId('export-outcome').filter({ hasText: `Saved ${animations.length} files: boy42json.zip` }).waitFor();

    // Every animation at the full rate, so there is time to cancel it under way.
    await d.getByRole('radio', { name: 'MOV', exact: true }).click();
    await d.getByLabel('Scale', { exact: true }).fill('0.25');
    await d.getByLabel('Frames per second').selectOption('30');
    let downloads = 0;
    page.on('download', () => downloads++);
    await d.getByRole('button', { name: 'Export', exact: true }).click();
    await page.waitForFunction(() => Number(document.querySelector('[data-testid="export-progress"]')?.getAttribute('aria-valuenow')) > 0);
    // The dialog owns the keyboard: "." (next asset) does not switch the asset being exported.
    const exporting = await page.evaluateHandle(() => window.currentPlayer);
    await page.keyboard.press('.');
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate((p) => p === window.currentPlayer, exporting), true);
    await d.getByRole('button', { name: 'Cancel' }).click();
    await d.getByTestId('export-outcome').filter({ hasText: 'Export cancelled.' }).waitFor();
    assert.equal(downloads, 0);
    const scratch = join(app.server.configDir, 'Orvane', 'cache', 'exports');
    const left = existsSync(scratch) ? readdirSync(scratch, { recursive: true }) : [];
    assert.deepEqual(left.filter((n) => !/^\d+$/.test(n)), [], 'the cancelled batch left no files');
    // The player shows the animation it showed before, and plays on.
    assert.equal(await page.evaluate(() => window.currentPlayer.state.getCurrent(0).animation.name), shown);
    const t = await page.evaluate(() => window.currentPlayer.state.getCurrent(0).trackTime);
    await page.waitForFunction((t) => window.currentPlayer.state.getCurrent(0).trackTime !== t, t);
    await d.getByRole('button', { name: 'Close' }).click();
  });
});
