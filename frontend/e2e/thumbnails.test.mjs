// Pictures in the library's rows: drawn in the background for 3.8, 4.1 and
// 4.2 skeletons (one shown only by its first animation), kept by the back end, and shown again after a
// restart on the same configuration folder without being drawn again. A
// skeleton that cannot be drawn keeps the placeholder.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { editedFolder, importFolder, lineFolder, withPngPixels } from './viewerSteps.mjs';

const root = mkdtempSync(join(tmpdir(), 'orvane-thumbs-'));
const configDir = join(root, 'config');
const thumbDir = join(configDir, 'Orvane', 'cache', 'thumbnails');
let app;

after(async () => {
  await app?.close();
  rmSync(root, { recursive: true, force: true });
});

// A skeleton whose setup pose shows nothing: its attachments appear only in
// the first frame of its first animation.
function showOnlyInFirstAnimation(json) {
  const data = JSON.parse(json);
  const slots = {};
  for (const slot of data.slots) {
    if (slot.attachment) slots[slot.name] = { attachment: [{ time: 0, name: slot.attachment }] };
    delete slot.attachment;
  }
  data.animations = { appear: { slots }, ...data.animations };
  return JSON.stringify(data);
}

const drawnLines = (lines) => lines.filter((l) => l.includes('[Thumbnails] drawn'));

// Ids whose row shows a picture, each with how many of its pixels are not see-through.
async function pictures(page) {
  await withPngPixels(page);
  return page.locator('[data-char-id]').evaluateAll(async (rows) => {
    const out = {};
    for (const row of rows) {
      const src = row.querySelector('[data-testid="asset-thumbnail"] img')?.src;
      if (!src) continue;
      const { data } = await window.pngPixels(src.slice(src.indexOf(',') + 1));
      let seen = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) seen++;
      out[row.dataset.charId] = seen;
    }
    return out;
  });
}

async function waitForPictures(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('[data-testid="asset-thumbnail"][data-drawn="true"]').length >= n, count, { timeout: 240000 });
}

test('thumbnails are drawn, kept on disk and reused after a restart without drawing again', async () => {
  const broken = editedFolder(root, 'broken', (json) => json);
  writeFileSync(join(broken, 'spineboy.png'), 'not a picture');
  const folders = [lineFolder(root, '3.8'), lineFolder(root, '4.2'), editedFolder(root, 'hidden', showOnlyInFirstAnimation), broken];
  const good = ['boy38json', 'boy38skel', 'boy42json', 'boy42skel', 'hidden'];

  app = await openApp({ configDir });
  let page = app.page;
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  for (const dir of folders) await importFolder(page, dir);
  await page.locator('[data-char-id="broken"]').waitFor();
  await waitForPictures(page, good.length);
  const first = await pictures(page);
  assert.deepEqual(Object.keys(first).sort(), good);
  for (const id of good) assert.ok(first[id] > 200, `${id} shows the skeleton (${first[id]} pixels)`);
  // The broken skeleton keeps its placeholder; the renders happened once each.
  for (let end = Date.now() + 60000; !app.consoleLines.some((l) => l.includes('[Thumbnails] no picture of broken')); ) {
    assert.ok(Date.now() < end, 'the broken skeleton was tried');
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.equal(await page.locator('[data-char-id="broken"] [data-testid="asset-thumbnail"]').getAttribute('data-drawn'), 'false');
  assert.equal(drawnLines(app.consoleLines).length, good.length, drawnLines(app.consoleLines).join('\n'));
  assert.equal(readdirSync(thumbDir).filter((f) => /^[0-9a-f]{64}\.png$/.test(f)).length, good.length);

  for (const [w, h] of [[1000, 620], [1920, 1080]]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: join(tmpdir(), `orvane-thumbnails-${w}x${h}.png`) });
  }

  await app.close();
  app = null;
  assert.ok(existsSync(thumbDir));

  app = await openApp({ configDir });
  page = app.page;
  await waitForPictures(page, good.length);
  assert.deepEqual(await pictures(page), first);
  assert.deepEqual(drawnLines(app.consoleLines), []);
});
