// Everyday comforts through the real page and orvane-web: keyboard help,
// Escape and the close button, the rebinding conflict and its swap, files
// dropped on the window (uploaded by the browser, or paths handed over by the
// desktop shell), scan progress and the empty viewer's hint.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FIXTURES, bridgeCall, openApp } from './harness.mjs';
import { COIN_DIR, dropFiles, emitFromPage } from './shellSteps.mjs';

let app;
let page;

before(async () => {
  app = await openApp();
  page = app.page;
});

after(async () => {
  await app?.close();
});

beforeEach(async () => {
  // Each test starts from an empty list on the home section: the run keeps
  // the page's session across reloads, so clear it first.
  await bridgeCall(app.server, 'main.PageSession.Set', [{ assets: [], activeId: null, viewMode: 'DASHBOARD' }]);
  await page.reload();
  await page.getByRole('button', { name: 'Toggle view mode' }).waitFor();
});

function settingsFile() {
  return JSON.parse(readFileSync(join(app.server.configDir, 'Orvane', 'settings.json'), 'utf8'));
}

async function waitUntil(check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function toViewer() {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor();
}

// The keys a row shows, as text: "CTRL+S".
async function keysOf(row) {
  return (await row.locator('kbd').allTextContents()).join('+');
}

test('"?" and the toolbar button open the keyboard help with the bindings of the settings file', async () => {
  // Focus the page, then ask for help.
  await page.locator('body').click({ position: { x: 640, y: 500 } });
  await page.keyboard.press('?');
  const help = page.getByTestId('keyboard-help');
  await help.waitFor();
  const rows = help.locator('li[data-shortcut]');
  const shortcuts = settingsFile().shortcuts;
  assert.equal(await rows.count(), shortcuts.length + 1);
  for (const [i, s] of shortcuts.entries()) {
    const row = rows.nth(i);
    assert.equal(await row.getAttribute('data-shortcut'), s.id);
    // Labels come from the page's own table, by action (a file may hold
    // older words): what the key does, nothing unfinished.
    const label = await row.locator('.label').textContent();
    assert.ok(label && !/\(WIP\)|Slot\/Item/.test(label), label);
    if (s.id === 'next_slot') assert.equal(label, 'Next Animation');
    assert.equal(await keysOf(row), [...s.modifiers, s.key === ' ' ? 'Space' : s.key].join('+'));
  }
  await page.screenshot({ path: join(tmpdir(), 'orvane-keyboard-help.png') });
  await page.keyboard.press('Escape');
  await help.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Keyboard shortcuts' }).click();
  await help.waitFor();
  await help.getByRole('button', { name: 'Close keyboard shortcuts' }).click();
  await help.waitFor({ state: 'detached' });
});

test('Escape and the close button close the settings dialog and the import panel', async () => {
  await toViewer();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  await settings.waitFor();
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  await settings.getByRole('button', { name: 'Close settings' }).click();
  await settings.waitFor({ state: 'detached' });

  // Escape while recording a binding cancels the recording only.
  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  await settings.locator('[data-shortcut="center"]').click();
  await settings.locator('[data-shortcut="center"].recording').waitFor();
  await page.keyboard.press('Escape');
  await settings.locator('[data-shortcut="center"]:not(.recording)').waitFor();
  assert.equal(await settings.count(), 1);
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached' });

  const panel = page.getByRole('dialog', { name: 'Import' });
  await page.getByRole('button', { name: 'Open import panel' }).click();
  await panel.waitFor();
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached' });
});

test('binding keys another action uses warns, and the swap trades the two bindings', async () => {
  await toViewer();
  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  const center = settings.locator('[data-shortcut="center"]');
  const picker = settings.locator('[data-shortcut="slot_picker"]');
  assert.equal(await keysOf(center), 'C');
  assert.equal(await keysOf(picker), 'S');

  await center.click();
  await page.keyboard.press('s');
  await page.keyboard.press('Enter');
  const warning = settings.getByTestId('shortcut-conflict');
  await warning.getByText('S is already used by "Pick a Slot on the Canvas"').waitFor();
  // Nothing changed yet.
  assert.equal(await keysOf(center), 'C');
  assert.equal(settingsFile().shortcuts.find((s) => s.id === 'center').key, 'C');
  await page.screenshot({ path: join(tmpdir(), 'orvane-shortcut-conflict.png') });

  // Cancel keeps both as they were.
  await warning.getByRole('button', { name: 'Cancel' }).click();
  await warning.waitFor({ state: 'detached' });
  assert.equal(await keysOf(center), 'C');

  await center.click();
  await page.keyboard.press('s');
  await page.keyboard.press('Enter');
  await warning.getByRole('button', { name: 'Swap' }).click();
  await warning.waitFor({ state: 'detached' });
  assert.equal(await keysOf(center), 'S');
  assert.equal(await keysOf(picker), 'C');
  await waitUntil(() => {
    const s = settingsFile().shortcuts;
    return s.find((x) => x.id === 'center').key === 'S' && s.find((x) => x.id === 'slot_picker').key === 'C';
  });

  // The help sheet shows the bindings as they are now.
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached' });
  await page.keyboard.press('?');
  const help = page.getByTestId('keyboard-help');
  assert.equal(await keysOf(help.locator('li[data-shortcut="center"]')), 'S');

  // A key no other action uses is saved at once, with no warning.
  await page.keyboard.press('Escape');
  await help.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Open settings', exact: true }).click();
  await picker.click();
  await page.keyboard.press('k');
  await page.keyboard.press('Enter');
  assert.equal(await keysOf(picker), 'K');
  assert.equal(await settings.getByTestId('shortcut-conflict').count(), 0);
  await page.keyboard.press('Escape');
});

test('files dropped on the browser page are uploaded into this run\'s folder and imported', async () => {
  await dropFiles(page, [
    { name: 'coin-pro.json', path: join(COIN_DIR, 'coin-pro.json') },
    { name: 'coin.atlas', path: join(COIN_DIR, 'coin.atlas') },
    { name: 'coin.png', path: join(COIN_DIR, 'coin.png') },
  ]);
  // The drop switched to the viewer, where the asset plays.
  const row = page.locator('[data-char-id="coin-pro"]');
  await row.waitFor();
  await page.getByTestId('asset-list').waitFor();
  await page.locator('[data-char-id="coin-pro"].active').waitFor();
  assert.equal(await page.getByTestId('empty-viewer').count(), 0);

  // The files landed below the cache, in one folder for this run.
  const uploads = join(app.server.configDir, 'Orvane', 'cache', 'uploads');
  // (the folder's own lock file aside)
  const runs = readdirSync(uploads).filter((name) => !name.startsWith('.'));
  assert.equal(runs.length, 1);
  const drops = readdirSync(join(uploads, runs[0]));
  assert.equal(drops.length, 1);
  assert.deepEqual(readdirSync(join(uploads, runs[0], drops[0])).sort(), ['coin-pro.json', 'coin.atlas', 'coin.png']);
  assert.ok(readFileSync(join(uploads, runs[0], drops[0], 'coin.png')).equals(readFileSync(join(COIN_DIR, 'coin.png'))));
  // The log console groups the three files the viewer fetched and counts them.
  await page.getByTestId('log-console').getByText('3 files', { exact: true }).waitFor();
  await page.screenshot({ path: join(tmpdir(), 'orvane-dropped.png') });
});

test('the in-page folder picker shows a folder\'s files, dimmed, and Escape cancels it', async () => {
  await toViewer();
  await page.locator('body').click({ position: { x: 640, y: 700 } });
  await page.keyboard.press('i');
  const picker = page.getByTestId('file-picker');
  await picker.getByLabel('Folder path').fill(COIN_DIR);
  await picker.getByRole('button', { name: 'Go' }).click();
  const files = picker.getByTestId('picker-file');
  await files.filter({ hasText: 'coin.png' }).waitFor();
  assert.deepEqual((await files.allTextContents()).sort(), readdirSync(COIN_DIR).sort());
  // Files are shown, not offered: they are no buttons.
  assert.equal(await picker.getByRole('button', { name: 'coin.png' }).count(), 0);
  await page.screenshot({ path: join(tmpdir(), 'orvane-folder-picker.png') });
  await page.keyboard.press('Escape');
  await picker.waitFor({ state: 'detached' });
  // Cancelled: nothing was imported.
  await page.getByTestId('empty-viewer').waitFor();
});

test('while files are dragged over the window a hint covers it', async () => {
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'x.json'));
    document.body.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
  await page.getByTestId('drop-hint').getByText('Drop to import').waitFor();
  await page.screenshot({ path: join(tmpdir(), 'orvane-drop-hint.png') });
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['x'], 'x.json'));
    document.body.dispatchEvent(new DragEvent('dragleave', { bubbles: true, cancelable: true, dataTransfer: dt }));
  });
  await page.getByTestId('drop-hint').waitFor({ state: 'detached' });
});

test('paths the desktop shell hands over are imported; a folder is scanned with its progress shown', async () => {
  const folder = join(FIXTURES, 'spine/4.1');
  await emitFromPage(page, 'files_dropped', [folder]);
  await page.locator('[data-char-id="spineboy-pro"]').waitFor();
  await page.locator('[data-char-id="coin-pro"]').waitFor();
  const done = page.getByTestId('activities').getByText('Scan of 4.1 complete');
  await done.waitFor();
  // The root, coin and spineboy; coin-pro and spineboy-pro as JSON and binary.
  await page.getByTestId('activities').getByText('3 folders visited, 4 assets found').waitFor();
  // The list a scan grew is kept once the scan has ended.
  await waitUntil(async () => (await bridgeCall(app.server, 'main.PageSession.Get')).result?.assets?.length === 4);
});

test('the empty viewer says how to import, with the keys bound now', async () => {
  await toViewer();
  const hint = page.getByTestId('empty-viewer');
  await hint.waitFor();
  const ways = hint.locator('li');
  assert.equal(await keysOf(ways.nth(0)), 'I');
  assert.equal(await ways.nth(0).locator('span').last().textContent(), 'Import a folder');
  assert.equal(await keysOf(ways.nth(1)), 'CTRL+I');
  await hint.getByText('Spine files or folders anywhere on the window').waitFor();
  await page.screenshot({ path: join(tmpdir(), 'orvane-empty-viewer.png') });
  await hint.getByRole('button', { name: 'Open the import panel' }).click();
  await page.getByRole('dialog', { name: 'Import' }).waitFor();
});
