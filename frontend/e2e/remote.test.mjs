// Remote collections end to end: a source added in the editor, discovered
// through a loopback stand-in for the GitHub API and the CDN, two assets
// imported as a batch into the asset list, a cached reopening, and removal;
// and the import panel's background scans of the download cache and of a tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { SPINE, waitForNewPlayer } from './viewerSteps.mjs';

const BOY = join(SPINE, '4.1', 'spineboy');
// Repository files: two asset folders, and what each file's bytes come from.
const FILES = {
  'chars/alpha/alpha.skel': join(BOY, 'spineboy-pro.skel'),
  'chars/alpha/alpha.atlas': join(BOY, 'spineboy.atlas'),
  'chars/alpha/spineboy.png': join(BOY, 'spineboy.png'),
  'chars/beta/beta.json': join(BOY, 'spineboy-pro.json'),
  'chars/beta/beta.atlas': join(BOY, 'spineboy.atlas'),
  'chars/beta/spineboy.png': join(BOY, 'spineboy.png'),
};

// The GitHub API, web and CDN hosts under /api, /web and /cdn of one server.
// alpha's files answer late, so beta finishes first and alpha stays active.
// With `broken` set the CDN answers every file with a server error.
async function startGitHub() {
  const seen = [];
  const gh = { broken: false };
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    seen.push(path);
    if (path === '/api/repos/o/r/git/trees/main') {
      const tree = Object.keys(FILES).map((p) => ({ path: p, type: 'blob' }));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ tree, truncated: false }));
      return;
    }
    if (path === '/web/o/r') {
      res.writeHead(200).end('<html>repo</html>');
      return;
    }
    const file = path.startsWith('/cdn/gh/o/r@main/') ? FILES[path.slice('/cdn/gh/o/r@main/'.length)] : undefined;
    if (!file) {
      res.writeHead(404).end('Not Found');
      return;
    }
    if (gh.broken) {
      res.writeHead(500).end('Server Error');
      return;
    }
    setTimeout(() => res.writeHead(200).end(readFileSync(file)), path.includes('/alpha/') ? 1500 : 0);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return Object.assign(gh, { server, origin, seen, close: () => new Promise((r) => server.close(r)) });
}

test('a remote source from the editor to the viewer and back out of the cache', async () => {
  const gh = await startGitHub();
  const app = await openApp({
    env: {
      ORVANE_GITHUB_API_URL: `${gh.origin}/api`,
      ORVANE_GITHUB_RAW_URL: `${gh.origin}/raw`,
      ORVANE_GITHUB_WEB_URL: `${gh.origin}/web`,
      ORVANE_CDN_URL: `${gh.origin}/cdn`,
    },
  });
  const { page, server } = app;
  try {
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    const panel = page.getByTestId('import-panel');
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByText('No sources found in configuration.').waitFor();

    // Add the source in the editor: the repository's web address, CDN, branch main.
    await panel.getByRole('button', { name: 'Configure Sources' }).click();
    await panel.getByRole('button', { name: 'ADD SOURCE' }).click();
    await panel.getByPlaceholder('e.g. My Spine Collection').fill('Loop Repo');
    await panel.getByLabel('Remote URL').fill(`${gh.origin}/web/o/r/`);
    await panel.getByRole('button', { name: /jsDelivr/ }).click();
    await panel.getByRole('button', { name: 'SAVE SOURCE' }).click();
    await panel.getByTestId('source-card').filter({ hasText: 'Loop Repo' }).waitFor();

    const saved = JSON.parse(readFileSync(join(server.configDir, 'Orvane', 'remotes.json'), 'utf8'));
    assert.equal(saved.length, 1);
    assert.equal(saved[0].baseUrl, `${gh.origin}/api/repos/o/r/git/trees/main?recursive=1`);
    assert.equal(saved[0].remoteRoot, `${gh.origin}/cdn/gh/o/r@main/`);

    // Its share code, pasted into a new form, names the same repository.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const sourceCard = panel.getByTestId('source-card').filter({ hasText: 'Loop Repo' });
    await sourceCard.getByRole('button', { name: 'Copy share code of Loop Repo' }).click();
    await sourceCard.getByText('COPIED').waitFor();
    const code = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(code, /^ORV:[A-Za-z0-9_-]+$/);
    await panel.getByRole('button', { name: 'ADD SOURCE' }).click();
    await panel.getByRole('button', { name: 'Import from code' }).click();
    await panel.getByLabel('Share code').fill(code);
    await panel.getByLabel('Share code').waitFor({ state: 'hidden' });
    assert.equal(await panel.getByLabel('Display Name').inputValue(), 'Loop Repo');
    assert.equal(await panel.getByLabel('Remote URL').inputValue(), `${gh.origin}/web/o/r`);
    assert.equal(await panel.getByLabel('Branch').inputValue(), 'main');
    await panel.getByRole('button', { name: 'Back to the source list' }).click();

    // Open it from the browser tab: the health dot turns green from the web page.
    await panel.getByRole('button', { name: 'Asset Browser' }).click();
    const card = panel.getByTestId('import-source').filter({ hasText: 'Loop Repo' });
    await card.locator('[data-health="up"]').waitFor();
    assert.ok(gh.seen.includes('/web/o/r'));
    await card.click();
    await panel.getByText('Browsing files from Loop Repo').waitFor();
    const assets = panel.getByTestId('remote-asset');
    await assets.filter({ hasText: 'alpha' }).waitFor();
    assert.equal(await assets.count(), 2);

    // Both as one batch; the panel closes on the first success.
    const before = await page.evaluateHandle(() => window.currentPlayer ?? null);
    await assets.filter({ hasText: 'alpha' }).click();
    await assets.filter({ hasText: 'beta' }).click();
    await panel.getByText('2 SELECTED').waitFor();
    await panel.getByRole('button', { name: 'IMPORT SELECTED' }).click();
    await panel.waitFor({ state: 'hidden' });

    const list = page.getByTestId('asset-list');
    await list.locator('[data-char-id="beta"]').waitFor();
    await list.locator('[data-char-id="alpha"].active').waitFor({ timeout: 20000 });
    await waitForNewPlayer(page, before);
    await page.waitForFunction(() => window.currentPlayer?.skeleton?.data?.bones?.length > 0);
    const cache = join(server.configDir, 'Orvane', 'cache_assets', 'Loop Repo');
    for (const f of ['alpha.skel', 'alpha.atlas', 'spineboy.png']) assert.ok(existsSync(join(cache, 'alpha', f)), f);
    assert.ok(!existsSync(join(cache, 'alpha', '.alpha.skel.part')));

    // Reopening the source answers from the discovery cache: no new tree request.
    const treeRequests = () => gh.seen.filter((p) => p.startsWith('/api/')).length;
    assert.equal(treeRequests(), 1);
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByTestId('import-source').filter({ hasText: 'Loop Repo' }).click();
    await assets.filter({ hasText: 'beta' }).waitFor();
    assert.equal(await assets.count(), 2);
    assert.equal(treeRequests(), 1);
    await panel.getByRole('button', { name: '← Back to Repositories' }).click();
    await panel.click({ position: { x: 40, y: 400 } });
    await panel.waitFor({ state: 'hidden' });

    // Removing a remote asset from the list deletes its downloaded folder.
    await list.locator('[data-char-id="beta"]').hover();
    await list.getByRole('button', { name: 'Delete cached remote asset beta' }).click();
    await list.locator('[data-char-id="beta"]').waitFor({ state: 'hidden' });
    for (let i = 0; i < 50 && existsSync(join(cache, 'beta')); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(!existsSync(join(cache, 'beta')), 'the cached folder of beta is gone');
    assert.ok(existsSync(join(cache, 'alpha')));

    // A download that fails says so, naming the asset, and the card can be
    // tried again.
    gh.broken = true;
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByTestId('import-source').filter({ hasText: 'Loop Repo' }).click();
    const beta = assets.filter({ hasText: 'beta' });
    await beta.getByRole('button', { name: /^Import / }).click();
    const failure = page.getByTestId('activities').locator('[data-tone="error"]').filter({ hasText: 'beta not imported' });
    await failure.waitFor({ timeout: 30000 });
    assert.match(await failure.locator('.message').innerText(), /\S/);
    await beta.getByRole('button', { name: /^Import / }).and(page.locator(':enabled')).waitFor();
    assert.equal(await list.locator('[data-char-id="beta"]').count(), 0);
  } finally {
    await app.close();
    await gh.close();
  }
});

// A spineboy under its own id (skeleton in the given form) in dir.
function boyFolder(dir, id, ext) {
  mkdirSync(dir, { recursive: true });
  copyFileSync(join(BOY, ext === 'skel' ? 'spineboy-pro.skel' : 'spineboy-pro.json'), join(dir, `${id}.${ext}`));
  copyFileSync(join(BOY, 'spineboy.atlas'), join(dir, `${id}.atlas`));
  copyFileSync(join(BOY, 'spineboy.png'), join(dir, 'spineboy.png'));
}

test('scans started from the import panel fill the asset list as they report', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orvane-remote-e2e-'));
  const configDir = join(root, 'config');
  boyFolder(join(configDir, 'Orvane', 'cache_assets', 'Shelf', 'cached'), 'cached', 'json');
  const tree = join(root, 'tree');
  boyFolder(join(tree, 'one'), 'one', 'json');
  boyFolder(join(tree, 'deep', 'two'), 'two', 'skel');
  boyFolder(join(tree, 'again'), 'cached', 'json'); // another file under an id the list holds
  const app = await openApp({ configDir });
  const { page, consoleLines } = app;
  try {
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    const panel = page.getByTestId('import-panel');
    const list = page.getByTestId('asset-list');

    // The download cache: the panel closes, the cached asset arrives and, with
    // nothing shown before, becomes active.
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByRole('button', { name: /Cache Folders/ }).click();
    await panel.waitFor({ state: 'hidden' });
    await list.locator('[data-char-id="cached"].active.remote').waitFor();

    // A whole tree: closing comes with the folder choice; the new assets join
    // the list, another file under a known id gets its folder as a suffix, and
    // the first new one becomes active, as after any import.
    const rowsBefore = await list.locator('[data-char-id]').count();
    await page.getByRole('button', { name: 'Open import panel' }).click();
    await panel.getByRole('button', { name: /Bulk Import/ }).click();
    const picker = page.getByTestId('file-picker');
    await picker.getByLabel('Folder path').fill(tree);
    await picker.getByRole('button', { name: 'Go' }).click();
    await picker.getByRole('button', { name: 'Select Folder' }).click();
    await panel.waitFor({ state: 'hidden' });
    // Scans report in batches; the tree's three assets (one, two and the
    // second "cached") join the cached one already listed.
    const found = async () => (await list.locator('[data-char-id]').count()) - rowsBefore;
    for (let i = 0; i < 100 && (await found()) < 3; i++) await page.waitForTimeout(100);
    assert.equal(await found(), 3, consoleLines.join('\n'));
    await list.locator('[data-char-id="two"]').waitFor();
    const ids = await list.locator('[data-char-id]').evaluateAll((els) => els.map((e) => e.dataset.charId));
    assert.deepEqual(ids.toSorted(), ['cached', 'cached (again)', 'one', 'two']);
    assert.equal(ids[0], 'cached');
    await list.locator(`[data-char-id="${ids[1]}"].active`).waitFor();
  } finally {
    await app.close();
    rmSync(root, { recursive: true, force: true });
  }
});
