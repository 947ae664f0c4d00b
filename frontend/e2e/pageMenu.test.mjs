// The application menu the page draws in a browser tab: the host's items,
// reached by mouse, by keyboard and by their accelerators; Quit stops the
// server and the page says so. The desktop page draws none.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { exited, launchBrowser, openApp } from './harness.mjs';

// A manifest without this platform: the check answers "current" at once.
const manifestServer = createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ version: '9.0.0', platforms: {} }));
});

let app;

before(async () => {
  await new Promise((r) => manifestServer.listen(0, '127.0.0.1', r));
  const manifest = `http://127.0.0.1:${manifestServer.address().port}/update.json`;
  app = await openApp({ env: { ORVANE_UPDATE_MANIFEST_URL: manifest } });
  await app.page.getByTestId('home-section').waitFor();
});

after(async () => {
  await app?.close();
  await new Promise((r) => manifestServer.close(r));
});

async function closeUpdateDialog(page) {
  const dialog = page.getByTestId('update-dialog');
  await dialog.getByText('SYSTEM IS CURRENT').waitFor();
  await dialog.getByRole('button', { name: 'CLOSE' }).click();
  await dialog.waitFor({ state: 'detached' });
}

test('the menu shows the host menu: items, separator and accelerators', async () => {
  const { page } = app;
  const button = page.getByRole('button', { name: 'ORVANE', exact: true });
  await button.click();
  const menu = page.getByRole('menu', { name: 'ORVANE' });
  await menu.waitFor();
  const rows = await menu.locator('[role="menuitem"], [role="separator"]').evaluateAll((els) =>
    els.map((el) =>
      el.getAttribute('role') === 'separator'
        ? '---'
        : `${el.querySelector('.label').textContent}|${el.querySelector('.accelerator').textContent}`,
    ),
  );
  assert.deepEqual(rows, ['About ORVANE|', 'Check for Updates|Ctrl+U', '---', 'Quit ORVANE|Ctrl+Q']);
  await page.screenshot({ path: '/tmp/orvane-page-menu.png' });

  // A click elsewhere closes it; a click on an item runs it.
  await page.mouse.click(640, 500);
  await menu.waitFor({ state: 'detached' });
  await button.click();
  await menu.getByRole('menuitem', { name: /About ORVANE/ }).click();
  const about = page.getByTestId('about-dialog');
  await about.waitFor();
  await about.getByRole('button', { name: 'DISMISS' }).click();
  await about.waitFor({ state: 'detached' });
});

test('the menu works from the keyboard', async () => {
  const { page } = app;
  const button = page.getByRole('button', { name: 'ORVANE', exact: true });
  await button.focus();
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu', { name: 'ORVANE' });
  const focused = () => page.evaluate(() => document.activeElement?.querySelector('.label')?.textContent ?? null);
  await menu.waitFor();
  assert.equal(await focused(), 'About ORVANE');
  // Down skips the separator and wraps; Up goes back.
  const steps = [
    ['ArrowDown', 'Check for Updates'],
    ['ArrowDown', 'Quit ORVANE'],
    ['ArrowDown', 'About ORVANE'],
    ['ArrowUp', 'Quit ORVANE'],
    ['Home', 'About ORVANE'],
    ['End', 'Quit ORVANE'],
    ['ArrowUp', 'Check for Updates'],
  ];
  for (const [key, label] of steps) {
    await page.keyboard.press(key);
    assert.equal(await focused(), label, `after ${key}`);
  }
  // Escape closes it and gives the focus back to the menu button.
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-haspopup')), 'menu');

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await menu.waitFor({ state: 'detached' });
  await closeUpdateDialog(page);
});

test('Ctrl+U opens the update dialog from the page', async () => {
  const { page } = app;
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Control+u');
  await closeUpdateDialog(page);
});

test('the desktop page draws no menu of its own', async () => {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    // The desktop web view's message handler (the page then takes the desktop
    // transport), refusing every call as a back end without those methods would.
    await page.addInitScript(() => {
      const postMessage = (text) => {
        const msg = JSON.parse(text);
        if (msg.kind === 'call') setTimeout(() => window.__orvane.resolve(msg.id, false, 'not here'));
      };
      window.webkit = { messageHandlers: { orvane: { postMessage } } };
    });
    await page.goto(app.server.url);
    await page.locator('.window-root').waitFor();
    await page.getByRole('button', { name: 'Close window' }).waitFor();
    assert.equal(await page.getByTestId('page-menu').count(), 0);
    assert.equal(await page.getByTestId('connection-notice').count(), 0);
  } finally {
    await browser.close();
  }
});

// Last: it ends the server.
test('Quit (Ctrl+Q) asks first, then stops the server and the page says the tab can be closed', async () => {
  const { page, server } = app;
  // The browser tab has its own window controls; the page draws none.
  assert.equal(await page.getByRole('button', { name: 'Close window' }).count(), 0);
  const ask = page.getByTestId('quit-confirm');
  await page.keyboard.press('Control+q');
  await ask.getByText('Quit ORVANE?').waitFor();
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await ask.waitFor({ state: 'detached' });
  assert.equal(server.proc.exitCode, null);

  const gone = exited(server.proc);
  await page.evaluate(() => (window.__orvaneMark = true));
  await page.keyboard.press('Control+q');
  await ask.getByRole('button', { name: 'Quit' }).click();
  const notice = page.getByTestId('connection-notice');
  await notice.getByText('ORVANE has stopped').waitFor();
  await notice.getByText('You can close this tab.').waitFor();
  await gone;
  // The page keeps asking the address meanwhile; with nothing there it stays
  // as it is (no reload into the browser's error page).
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal(await page.evaluate(() => window.__orvaneMark), true);
  await notice.getByText('You can close this tab.').waitFor();
  await page.screenshot({ path: '/tmp/orvane-stopped.png' });
});
