// The page and a back end that goes away and comes back: the notice, the
// reload at the same address, a restart after an update, and a reload that
// keeps the asset list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FIXTURES, WEB_BIN, exited, launchBrowser, openApp, startServer } from './harness.mjs';
import { importFolderInViewer } from './shellSteps.mjs';

// A mark that only the current document carries: gone after a reload.
async function markDocument(page) {
  await page.evaluate(() => (window.__orvaneMark = true));
}
// Generous: a restart copies and starts a build, and the old port must close first.
async function waitForReload(page) {
  await page.waitForFunction(() => window.__orvaneMark === undefined, null, { timeout: 90000 });
}

test('a killed server covers the page; a server at that address again reloads it', async () => {
  const first = await startServer();
  const browser = await launchBrowser();
  let second;
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(first.url);
    await page.getByTestId('home-section').waitFor();
    await markDocument(page);

    first.proc.kill('SIGKILL');
    const notice = page.getByTestId('connection-notice');
    await notice.getByText('ORVANE has stopped').waitFor();
    await notice.getByText(/Connection lost — retrying/).waitFor();
    await page.screenshot({ path: '/tmp/orvane-connection-lost.png' });
    // Nothing under the cover can be clicked.
    const onTop = await page.evaluate(() => {
      const el = document.elementFromPoint(640, 400);
      return !!el?.closest('[data-testid="connection-notice"]') || !!el?.closest('.ui-dialog-overlay');
    });
    assert.ok(onTop, 'the notice covers the page');

    // Another instance on that port with another token is not "back".
    const stranger = await startServer({ env: { ORVANE_WEB_PORT: String(first.port) } });
    await new Promise((r) => setTimeout(r, 2500));
    assert.equal(await page.evaluate(() => window.__orvaneMark), true);
    await stranger.stop();

    second = await startServer({
      configDir: first.configDir,
      env: { ORVANE_WEB_PORT: String(first.port), ORVANE_WEB_TOKEN: first.token },
    });
    await waitForReload(page);
    await page.getByTestId('home-section').waitFor();
    assert.equal(await page.getByTestId('connection-notice').count(), 0);
  } finally {
    await browser.close();
    await second?.stop();
    await first.stop();
  }
});

test('a reload shows the same asset list and active asset', async () => {
  const app = await openApp();
  const { page } = app;
  try {
    // The coin folder holds two skeletons (JSON and binary); the first is shown.
    await importFolderInViewer(page, join(FIXTURES, 'spine/4.1/coin'));
    const list = page.getByTestId('asset-list');
    await list.getByText('2 ASSETS').waitFor();
    const before = await list.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));
    assert.equal(before.length, 2);
    await list.locator(`[data-char-id="${before[0]}"].active`).waitFor();
    // The other one made active by hand.
    await list.locator(`[data-char-id="${before[1]}"] button.select`).click();
    await list.locator(`[data-char-id="${before[1]}"].active`).waitFor();

    await page.reload();
    await list.getByText('2 ASSETS').waitFor();
    const after = await list.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));
    assert.deepEqual(after, before);
    await list.locator(`[data-char-id="${before[1]}"].active`).waitFor();
    assert.equal(await list.locator('.item.active').count(), 1);
    await page.screenshot({ path: '/tmp/orvane-after-reload.png' });
  } finally {
    await app.close();
  }
});

// The process running the executable at `path` (the restarted build).
function processOf(path) {
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === path) return Number(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

test('an update restarts at the same address and the page reloads by itself', async () => {
  // The installed build is a copy, so the update may replace it.
  const dir = mkdtempSync(join(tmpdir(), 'orvane-restart-'));
  const installed = join(dir, 'orvane-web');
  copyFileSync(WEB_BIN, installed);
  const build = readFileSync(WEB_BIN);
  const checksum = createHash('sha256').update(build).digest('hex');
  const manifestServer = createServer((req, res) => {
    if (req.url === '/build') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      res.end(build);
      return;
    }
    const base = `http://127.0.0.1:${manifestServer.address().port}`;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(
      JSON.stringify({
        version: '9.9.9',
        changelog: 'Restart test.',
        platforms: { linux_standard_amd64_embed: { url: `${base}/build`, checksum } },
      }),
    );
  });
  await new Promise((r) => manifestServer.listen(0, '127.0.0.1', r));
  const manifest = `http://127.0.0.1:${manifestServer.address().port}/update.json`;
  const app = await openApp({ bin: installed, env: { ORVANE_UPDATE_MANIFEST_URL: manifest } });
  const { page, server } = app;
  let restarted = null;
  try {
    await page.getByTestId('home-section').waitFor();
    await markDocument(page);
    await page.keyboard.press('Control+u');
    const dialog = page.getByTestId('update-dialog');
    await dialog.getByTestId('update-version').getByText('9.9.9').waitFor();
    await dialog.getByRole('button', { name: 'INSTALL' }).click();

    // The in-page message the back end shows before it restarts.
    const message = page.getByTestId('file-picker');
    await message.getByText('The app has been updated and will now restart.').waitFor();
    const oldExit = exited(server.proc);
    await message.getByRole('button', { name: 'OK' }).click();
    await oldExit;

    // The new process writes to the same output and takes the same address.
    await waitForReload(page);
    await page.getByTestId('home-section').waitFor();
    const lines = server.stdout.filter((l) => l.startsWith('ORVANE WEB: '));
    assert.deepEqual(lines, [`ORVANE WEB: ${server.url}`, `ORVANE WEB: ${server.url}`]);
    restarted = processOf(installed);
    assert.ok(restarted && restarted !== server.proc.pid, 'a new process runs the installed build');
    // The page took the token out of the address bar; the tab kept it.
    assert.equal(page.url(), `${server.origin}/`);
    assert.equal(await page.getByTestId('connection-notice').count(), 0);
  } finally {
    restarted ??= processOf(installed);
    if (restarted) process.kill(restarted, 'SIGTERM');
    await app.close();
    manifestServer.closeAllConnections();
    await new Promise((r) => manifestServer.close(r));
    rmSync(dir, { recursive: true, force: true });
  }
});
