// The library lasts: a folder, a tree and a drop imported, views and the
// background set, the back end stopped and started again on the same
// configuration folder; the page finds the same list, active asset, views
// and background, and a folder deleted meanwhile is marked, not dropped.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bridgeCall, openApp } from './harness.mjs';
import { SPINE, importFolder, waitForNewPlayer } from './viewerSteps.mjs';
import { COIN_DIR, dropFiles } from './shellSteps.mjs';

const root = mkdtempSync(join(tmpdir(), 'orvane-lasting-'));
const configDir = join(root, 'config');
let app;

after(async () => {
  await app?.close();
  rmSync(root, { recursive: true, force: true });
});

async function openViewportSettings(page) {
  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await settings.getByRole('button', { name: 'Viewport' }).click();
  return settings;
}

async function closeSettings(page) {
  await page.getByTestId('settings-overlay').click({ position: { x: 5, y: 400 } });
  await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'hidden' });
}

const listed = (page) => page.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));

// What library.json holds once the page has handed over its last change.
async function savedLibrary(until) {
  const file = join(configDir, 'Orvane', 'library.json');
  const end = Date.now() + 20000;
  for (;;) {
    const lib = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
    if (lib && until(lib)) return lib;
    if (Date.now() > end) throw new Error(`library.json never reached the state: ${JSON.stringify(lib)?.slice(0, 400)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('a folder, a tree and a drop come back after a restart with views, background and the active asset', async () => {
  const solo = join(root, 'art', 'solo');
  const doomed = join(root, 'art', 'doomed');
  const tree = join(root, 'tree');
  cpSync(join(SPINE, '4.1', 'spineboy'), solo, { recursive: true });
  cpSync(join(SPINE, '4.2', 'cloud-pot'), doomed, { recursive: true });
  // One asset in the folder that will go: its JSON skeleton only.
  for (const f of readdirSync(doomed)) if (f.endsWith('.skel')) rmSync(join(doomed, f));
  cpSync(join(SPINE, '4.2', 'coin'), join(tree, 'a', 'coin'), { recursive: true });
  cpSync(join(SPINE, '4.0', 'spineboy'), join(tree, 'b', 'spineboy'), { recursive: true });

  app = await openApp({ configDir });
  let page = app.page;
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, doomed);
  await importFolder(page, solo);
  const tree0 = await bridgeCall(app.server, 'common.SpineCommons.ImportTree', [tree]);
  assert.equal(tree0.error ?? null, null);
  await page.getByTestId('activities').getByText('Scan of tree complete').waitFor({ timeout: 30000 });
  await dropFiles(page, ['coin-pro.json', 'coin.atlas', 'coin.png'].map((name) => ({ name, path: join(COIN_DIR, name) })));
  await page.getByTestId('activities').getByText('Scan of dropped files complete').waitFor({ timeout: 30000 });

  const before = await listed(page);
  assert.ok(before.length >= 6, `folder, tree and drop listed: ${before}`);

  // The solo spineboy shown, zoomed, a skin chosen; a background set.
  const previous = await page.evaluateHandle(() => window.currentPlayer ?? null);
  await page.locator(`[data-char-id="${before[1]}"] .select`).click();
  await waitForNewPlayer(page, previous);
  // Fitted first, so the wheel starts from the zoom the user sees.
  await page.waitForFunction(() => !window.currentPlayer.needsFit);
  const box = await page.locator('canvas[data-kind="4.x"]').boundingBox();
  await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.4);
  const zoom0 = await page.evaluate(() => window.currentPlayer.cameraManager.zoom);
  // One wheel step at a time: a busy page may merge quick wheel events into
  // one, and a wheel right after the canvas changed players may not reach it.
  for (let i = 0, z = zoom0; i < 3; i++) {
    for (let tries = 0; ; tries++) {
      await page.mouse.wheel(0, -100);
      const moved = await page
        .waitForFunction((was) => window.currentPlayer.cameraManager.zoom < was && window.currentPlayer.cameraManager.zoom, z, { timeout: 2000 })
        .catch((err) => (tries < 5 ? null : Promise.reject(err)));
      if (moved) {
        z = await moved.jsonValue();
        break;
      }
    }
  }
  assert.ok((await page.evaluate(() => window.currentPlayer.cameraManager.zoom)) < zoom0 * 0.9);
  const zoom = await page.evaluate(() => window.currentPlayer.cameraManager.zoom);
  const settings = await openViewportSettings(page);
  await settings.getByLabel('Background effect').selectOption('frosted');
  await settings.getByLabel('Background colour').fill('#336699');
  await closeSettings(page);
  const saved = await savedLibrary(
    (lib) => lib.activeId === before[1] && Math.abs((lib.viewStates?.[before[1]]?.zoom ?? 0) - zoom) < 1e-6 && lib.background?.color === '#336699' && lib.background?.effect === 'frosted' && lib.assets.length === before.length,
  );
  assert.deepEqual(
    saved.imports.map((i) => i.how).sort(),
    ['drop', 'folder', 'folder', 'tree'],
  );

  await app.close();
  app = null;
  rmSync(doomed, { recursive: true, force: true });

  // The shown asset's page image is held back while the window changes size
  // around the loading asset: the fit that asks for must not replace its
  // remembered camera (a slow start met the panels settling so).
  let release;
  const held = new Promise((resolve) => (release = resolve));
  app = await openApp({ configDir, beforeGoto: (p) => p.route(/spineboy\.png/, async (route) => (await held, route.continue())) });
  page = app.page;
  // The list is there at once, in the same order, on the same asset.
  await page.locator(`[data-char-id="${before[1]}"].active`).waitFor({ timeout: 60000 });
  await page.locator('canvas[data-kind="4.x"]').waitFor();
  await page.waitForTimeout(2000);
  const size = page.viewportSize();
  await page.setViewportSize({ width: size.width - 200, height: size.height });
  await page.waitForTimeout(600);
  await page.setViewportSize(size);
  await page.waitForTimeout(600);
  release();
  assert.deepEqual(await listed(page), before);
  const restored = await openViewportSettings(page);
  assert.equal(await restored.getByLabel('Background effect').inputValue(), 'frosted');
  assert.equal(await restored.getByLabel('Background colour').inputValue(), '#336699');
  await closeSettings(page);
  // The deleted folder's asset is marked, still listed.
  await page.locator(`[data-char-id="${before[0]}"].gone`).getByText('MISSING').waitFor({ timeout: 20000 });
  for (const id of before.slice(1)) assert.equal(await page.locator(`[data-char-id="${id}"].gone`).count(), 0, id);
  await page.screenshot({ path: join(tmpdir(), 'orvane-library-restored.png') });
  // The viewer shows the active asset with its remembered camera.
  await page
    .waitForFunction((z) => Math.abs((window.currentPlayer?.cameraManager?.zoom ?? 0) - z) < z * 0.01, zoom, { timeout: 120000 })
    .catch(async (err) => {
      const now = await page.evaluate(() => ({ zoom: window.currentPlayer?.cameraManager?.zoom, id: window.currentPlayer?.skeleton?.data?.name ?? null, loaded: !!window.currentPlayer?.skeleton }));
      const kept = JSON.parse(readFileSync(join(configDir, 'Orvane', 'library.json'), 'utf8')).viewStates?.[before[1]];
      throw new Error(
        `zoom ${zoom} not restored: ${JSON.stringify(now)}; library.json keeps ${JSON.stringify(kept)}; ` +
          `page: ${app.consoleLines.filter((l) => /error|fail|response|camera|view/i.test(l)).slice(0, 20).join(' | ')} (${err.message})`,
      );
    });
});
