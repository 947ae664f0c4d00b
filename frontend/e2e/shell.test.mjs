import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openApp, assetUrl } from './harness.mjs';
import { COIN_DIR, fetchInPage, importFolderInViewer } from './shellSteps.mjs';

// Waits until a CSS property of the first match settles on the wanted value.
async function waitForStyle(page, selector, prop, want) {
  await page.waitForFunction(
    ([sel, p, w]) => {
      const el = document.querySelector(sel);
      return !!el && getComputedStyle(el).getPropertyValue(p) === w;
    },
    [selector, prop, want],
  );
}

// Lets pending key handling and rendering finish before a negative check.
async function settle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

function settingsFile(server) {
  return join(server.configDir, 'Orvane', 'settings.json');
}

async function readSettingsWhen(server, ok) {
  for (;;) {
    const file = settingsFile(server);
    if (existsSync(file)) {
      try {
        const parsed = JSON.parse(readFileSync(file, 'utf8'));
        if (ok(parsed)) return parsed;
      } catch {
        // Caught mid-write; read again.
      }
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('mode switch and panel toggles place the panels', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    await page.locator('.window-root.linux').waitFor();
    // Dashboard: the panel toggles and settings are out of reach.
    await page.getByRole('button', { name: 'Toggle left panel' }).waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Toggle right panel' }).waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor({ state: 'hidden' });

    await importFolderInViewer(page);
    await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor();
    await waitForStyle(page, '.bottom-overlay', 'left', `${24 + 305}px`);
    await waitForStyle(page, '.bottom-overlay', 'right', `${24 + 293}px`);

    // Right panel collapsed, then a trip to the dashboard brings it back.
    await page.getByRole('button', { name: 'Toggle right panel' }).click();
    await waitForStyle(page, '.bottom-overlay', 'right', '16px');
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.getByTestId('bottom-panel').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await waitForStyle(page, '.bottom-overlay', 'right', `${24 + 293}px`);

    // Left panel collapsed: its toolbar folds to the toggle alone.
    await page.getByRole('button', { name: 'Toggle left panel' }).click();
    await waitForStyle(page, '.bottom-overlay', 'left', '16px');
    await page.getByRole('button', { name: 'Toggle view mode' }).waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Toggle left panel' }).click();
    await waitForStyle(page, '.bottom-overlay', 'left', `${24 + 305}px`);
    await page.getByRole('button', { name: 'Toggle view mode' }).waitFor();
  } finally {
    await app.close();
  }
});

test('the settings shortcut does nothing while typing in a field', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.getByRole('button', { name: 'Open settings', exact: true }).waitFor();
    const dialog = page.getByRole('dialog', { name: 'Settings' });

    // Wait for the shortcut table, then Control+S opens the dialog.
    await readSettingsWhen(app.server, (c) => Array.isArray(c.shortcuts));
    await page.locator('body').click({ position: { x: 640, y: 400 } });
    await page.keyboard.press('Control+s');
    await dialog.waitFor();

    await dialog.getByRole('button', { name: 'Viewport' }).click();
    const field = dialog.getByLabel('Background opacity percent');
    await field.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('42');
    await page.keyboard.press('Control+s');
    await settle(page);
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await field.inputValue(), '42');

    // Out of the field the same keys close it again.
    await dialog.getByText('SETTINGS', { exact: true }).click();
    await page.keyboard.press('Control+s');
    await dialog.waitFor({ state: 'detached' });
  } finally {
    await app.close();
  }
});

test('rebinding a shortcut rewrites settings.json and the new key works', async () => {
  const app = await openApp();
  const { page, server } = app;
  try {
    const before = await readSettingsWhen(server, (c) => Array.isArray(c.shortcuts));
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.getByRole('button', { name: 'Open settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    const row = dialog.locator('[data-shortcut="settings"]');
    await row.click();
    await row.getByText('...').waitFor();
    await page.keyboard.press('Alt+g');
    await row.getByText('G', { exact: true }).waitFor();
    await page.keyboard.press('Enter');

    const after = await readSettingsWhen(server, (c) => c.shortcuts?.some((s) => s.id === 'settings' && s.key === 'G'));
    const expected = before.shortcuts.map((s) => (s.id === 'settings' ? { ...s, modifiers: ['ALT'], key: 'G' } : s));
    assert.deepEqual(after.shortcuts, expected);
    assert.equal(after.dllPath, before.dllPath);
    assert.equal(after.maxTasks, before.maxTasks);

    // Close by clicking beside the box; the new keys open it again.
    await page.getByTestId('settings-overlay').click({ position: { x: 5, y: 400 } });
    await dialog.waitFor({ state: 'detached' });
    await page.keyboard.press('Alt+g');
    await dialog.waitFor();

    // Reset puts the defaults back, in the file and on screen.
    await dialog.getByRole('button', { name: 'Reset Shortcuts' }).click();
    await row.getByText('CTRL', { exact: true }).waitFor();
    const reset = await readSettingsWhen(server, (c) => c.shortcuts?.some((s) => s.id === 'settings' && s.key === 'S'));
    assert.deepEqual(reset.shortcuts, before.shortcuts);
  } finally {
    await app.close();
  }
});

test('the files of one asset folder fold into one ASSET_GROUP card', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    await importFolderInViewer(page);
    for (const name of ['coin-pro.json', 'coin.atlas', 'coin.png', 'coin.png']) {
      assert.equal((await fetchInPage(page, assetUrl(join(COIN_DIR, name)))).status, 200);
    }
    const logs = page.getByTestId('log-console');
    const group = logs.locator('[data-type="ASSET_GROUP"]', { hasText: '4.1/coin' });
    await group.waitFor();
    await group.click();
    for (const name of ['coin-pro.json', 'coin.atlas', 'coin.png']) await group.getByTitle(name, { exact: true }).waitFor();
    assert.equal(await group.count(), 1);
    assert.equal(await group.getByTitle('coin.png', { exact: true }).count(), 1);
    await group.getByText(`${COIN_DIR}/`, { exact: true }).waitFor();
  } finally {
    await app.close();
  }
});

test('collapsing the bottom panel keeps its height', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    await importFolderInViewer(page);
    const panel = page.getByTestId('bottom-panel');
    const height = () => panel.evaluate((el) => el.style.height);
    assert.equal(await height(), '300px');

    // Drag the top edge to a pointer height above the bottom of the 800 px window.
    const dragTo = async (above) => {
      const strip = await page.getByRole('separator', { name: 'Resize panel' }).boundingBox();
      const x = strip.x + strip.width / 2;
      await page.mouse.move(x, strip.y + strip.height / 2);
      await page.mouse.down();
      await page.mouse.move(x, 800 - above);
      await page.mouse.up();
    };
    await dragTo(420);
    assert.equal(await height(), '420px');
    // Outside the allowed band the height stays.
    await dragTo(50);
    assert.equal(await height(), '420px');

    // The "toggle_bottom" shortcut collapses it; the round button opens it again.
    await page.keyboard.press('/');
    await page.waitForFunction(() => document.querySelector('[data-testid="bottom-panel"]')?.classList.contains('collapsed'));
    assert.equal(await height(), '30px');
    await page.getByRole('button', { name: 'Toggle Panel' }).click();
    await page.getByTestId('log-console').waitFor();
    assert.equal(await height(), '420px');
  } finally {
    await app.close();
  }
});
