// Update, about and archive dialogs in the browser shell, against a loopback
// manifest server.
import { after, before, beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { emitFromPage } from './shellSteps.mjs';

const PLATFORM_KEY = 'linux_standard_amd64_embed';
const WRONG_SUM = 'ab'.repeat(32);

// The manifest server: the test sets what it answers, and may hold the answer
// back until released.
let manifest = null;
let hold = null;
// A status the manifest answers with instead of the manifest, once set.
let failWith = 0;
const manifestServer = createServer(async (req, res) => {
  if (req.url === '/update.json') {
    if (hold) await hold.promise;
    if (failWith) {
      res.writeHead(failWith);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(manifest));
  } else if (req.url === '/build') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    res.end('#!/bin/sh\nexit 0\n');
  } else {
    res.writeHead(404);
    res.end();
  }
});

function holdManifest() {
  let release;
  const promise = new Promise((r) => (release = r));
  hold = { promise, release };
  return () => {
    hold = null;
    release();
  };
}

let app;
let base;

before(async () => {
  await new Promise((r) => manifestServer.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${manifestServer.address().port}`;
  app = await openApp({ env: { ORVANE_UPDATE_MANIFEST_URL: `${base}/update.json` } });
});

after(async () => {
  await app?.close();
  manifestServer.closeAllConnections();
  await new Promise((r) => manifestServer.close(r));
});

beforeEach(async () => {
  await app.page.reload();
  await app.page.getByTestId('home-section').waitFor();
});

test('the menu event opens the update dialog at once, then shows the newer build', async () => {
  const { page } = app;
  manifest = {
    version: '1.0.4',
    changelog: 'Sharper skeletons.',
    platforms: { [PLATFORM_KEY]: { url: `${base}/build`, checksum: WRONG_SUM } },
  };
  const release = holdManifest();
  await emitFromPage(page, 'open_update_modal');

  const dialog = page.getByTestId('update-dialog');
  // Open before the check has answered, saying so rather than showing an
  // empty build as new.
  await dialog.getByText('CHECKING FOR UPDATES').waitFor();
  assert.equal(await dialog.getByTestId('update-version').count(), 0);
  assert.equal(await dialog.getByText('NEW BUILD DETECTED').count(), 0);
  release();
  await dialog.getByText('NEW BUILD DETECTED').waitFor();

  await dialog.getByTestId('update-version').getByText('1.0.4').waitFor();
  assert.equal(await dialog.getByTestId('update-hash').textContent(), WRONG_SUM);
  await dialog.getByText('Sharper skeletons.').waitFor();

  // The download does not match the manifest's digest.
  await dialog.getByRole('button', { name: 'INSTALL' }).click();
  // Plain words first; the back end's text waits under "Details".
  const installError = dialog.getByTestId('update-error');
  await installError.getByText('The downloaded build did not match its checksum and was thrown away; nothing was changed.').waitFor();
  await installError.getByText('Details').click();
  await installError.getByText(`security mismatch! expected ${WRONG_SUM}, got `).waitFor();
  await dialog.getByRole('button', { name: 'DISMISS' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('a failed check says so and why, and a retry that succeeds shows the build', async () => {
  const { page } = app;
  failWith = 503;
  await emitFromPage(page, 'open_update_modal');
  const dialog = page.getByTestId('update-dialog');
  const failure = dialog.getByTestId('update-check-error');
  await failure.getByText('The update server answered with an error. Try again later.').waitFor();
  await failure.getByText('Details').click();
  await failure.getByText('server error: 503').waitFor();
  assert.equal(await dialog.getByTestId('update-subtitle').textContent().then((t) => t.trim()), 'CHECK FAILED');
  assert.equal(await dialog.getByText('NEW BUILD DETECTED').count(), 0);
  assert.equal(await dialog.getByText('---').count(), 0);
  await page.screenshot({ path: join(tmpdir(), 'orvane-update-failed.png') });

  failWith = 0;
  manifest = {
    version: '1.0.4',
    changelog: 'Retried.',
    platforms: { [PLATFORM_KEY]: { url: `${base}/build`, checksum: WRONG_SUM } },
  };
  await failure.getByRole('button', { name: 'RETRY' }).click();
  await dialog.getByTestId('update-version').getByText('1.0.4').waitFor();
  await dialog.getByText('NEW BUILD DETECTED').waitFor();
  assert.equal(await failure.count(), 0);
  await dialog.getByRole('button', { name: 'LATER' }).click();
  await dialog.waitFor({ state: 'detached' });
});

test('a manifest without this platform shows the system as current', async () => {
  const { page } = app;
  manifest = { version: '9.0.0', platforms: { windows_standard_amd64_embed: { url: 'x', checksum: 'y' } } };
  await emitFromPage(page, 'open_update_modal');
  const dialog = page.getByTestId('update-dialog');
  await dialog.getByText('SYSTEM IS CURRENT').waitFor();
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['CLOSE']);
  // A click on the backdrop closes it when nothing is running.
  await page.mouse.click(20, 400);
  await dialog.waitFor({ state: 'detached' });
});

test('the about dialog names the platform and the build', async () => {
  const { page } = app;
  await emitFromPage(page, 'open_about_modal');
  const about = page.getByTestId('about-dialog');
  await about.getByTestId('about-platform').getByText('LINUX / AMD64').waitFor();
  await about.getByText('1.0.3-ALPHA').waitFor();
  await about.getByText('BY ORVANE CONTRIBUTORS').waitFor();
  await about.getByRole('button', { name: 'DISMISS' }).click();
  await about.waitFor({ state: 'detached' });
});

test('the home section opens the archive and the extraction page', async () => {
  const { page } = app;
  await page.getByTestId('home-build').getByText('BUILD: 2026.02 Late').waitFor();

  await page.getByTestId('logs-card').click();
  const archive = page.getByRole('dialog', { name: 'ARCHIVE' });
  await archive.getByRole('tab', { name: 'v1.0.3' }).waitFor();
  assert.equal(await archive.getByRole('tab', { name: 'v1.0.3' }).getAttribute('aria-selected'), 'true');

  // A tab click selects it and brings its section to the top.
  const tab = archive.getByRole('tab', { name: 'v1.0.0-a' });
  await tab.click();
  assert.equal(await tab.getAttribute('aria-selected'), 'true');
  await page.waitForFunction(() => {
    const area = document.querySelector('[data-testid="archive-dialog"]');
    const section = document.getElementById('release-v100a');
    if (!area || !section) return false;
    const offset = section.getBoundingClientRect().top - area.getBoundingClientRect().top;
    return Math.abs(offset - 20) < 2;
  });
  // After the scroll the spy agrees with the click.
  assert.equal(await tab.getAttribute('aria-selected'), 'true');

  await page.mouse.click(10, 400);
  await archive.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: /EXTRACTION/ }).click();
  await page.getByRole('button', { name: 'Back', exact: true }).waitFor();
});
