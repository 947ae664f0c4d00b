import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp, startServer, assetUrl, bridgeCall } from './harness.mjs';
import { COIN_DIR, emitFromPage, fetchInPage, importFolderInViewer } from './shellSteps.mjs';

test('page loads with the token, calls the back end and receives events', async () => {
  const app = await openApp();
  const { page, server } = app;
  try {
    // The platform answered: the root carries it as a class.
    await page.locator('.window-root.linux').waitFor();

    // The log console listens while the viewer shows an asset.
    await importFolderInViewer(page);
    const logs = page.getByTestId('log-console');

    // A "link:log" emitted by the page comes back to the page's own listeners.
    await emitFromPage(page, 'link:log', { level: 'info', message: 'page says hello' });
    await logs.getByText('page says hello').waitFor();

    // An asset through the route: served, and announced to the log.
    const png = join(COIN_DIR, 'coin.png');
    const res = await fetchInPage(page, assetUrl(png));
    assert.equal(res.status, 200);
    assert.ok(res.size > 0);
    const group = logs.locator('[data-type="ASSET_GROUP"]', { hasText: '4.1/coin' });
    await group.waitFor();
    await group.click();
    await group.getByTitle('coin.png').waitFor();
    assert.ok(server.stdout.includes(`ORVANE ASSET REQUEST: ${png}`));
  } finally {
    await app.close();
  }
});

test('requests without the token or with a foreign Host are refused', async () => {
  const server = await startServer();
  try {
    // The page's own files need no token; what they can reach does.
    assert.equal((await fetch(`${server.origin}/`)).status, 200);
    for (const path of ['/__orvane/events', assetUrl('/etc/passwd')]) {
      assert.equal((await fetch(server.origin + path)).status, 403, path);
    }
    const wrong = await fetch(`${server.origin}/__orvane/call`, {
      method: 'POST',
      headers: { 'X-Orvane-Token': 'f'.repeat(48) },
      body: '{"name":"main.App.Platform","args":[]}',
    });
    assert.equal(wrong.status, 403);

    // Node's fetch will not forge Host; speak HTTP by hand.
    const net = await import('node:net');
    const status = await new Promise((res, rej) => {
      const sock = net.connect(server.port, '127.0.0.1', () => {
        sock.write(`GET /?token=${server.token} HTTP/1.1\r\nHost: evil.example:${server.port}\r\nConnection: close\r\n\r\n`);
      });
      let data = '';
      sock.on('data', (d) => (data += d));
      sock.on('end', () => res(Number(data.split(' ')[1])));
      sock.on('error', rej);
    });
    assert.equal(status, 403);

    const good = await fetch(`${server.origin}/__orvane/call`, {
      method: 'POST',
      headers: { 'X-Orvane-Token': server.token },
      body: '{"name":"main.App.Nope","args":[]}',
    });
    assert.deepEqual(await good.json(), { error: 'unknown method: main.App.Nope' });
  } finally {
    await server.stop();
  }
});

// Every remotes.json under the configuration folder, by path, with its text.
function remotesFiles(dir) {
  return readdirSync(dir, { recursive: true })
    .filter((p) => String(p).endsWith('remotes.json'))
    .map((p) => [String(p), readFileSync(join(dir, String(p)), 'utf8')]);
}

test('a page of another loopback port gets no token and can neither read, run nor probe ORVANE files', async () => {
  const app = await openApp();
  const { page, server } = app;
  // What the other server is sent, header by header.
  const received = [];
  const dir = mkdtempSync(join(tmpdir(), 'orvane-other-'));
  const other = createServer((req, res) => {
    received.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>another app</title>');
  });
  await new Promise((res) => other.listen(0, '127.0.0.1', res));
  const otherOrigin = `http://127.0.0.1:${other.address().port}`;
  // A local script that would tell the other server if it ever ran.
  const script = join(dir, 'tell.js');
  writeFileSync(script, `fetch(${JSON.stringify(otherOrigin + '/ran')}, { mode: 'no-cors' });`);
  try {
    // The app is up and has loaded and shown an asset with its token.
    await importFolderInViewer(page);
    await page.waitForFunction(() => !!window.currentPlayer?.skeleton);
    const before = remotesFiles(server.configDir);

    const source = { id: 'planted', name: 'Planted', active: true, baseUrl: 'http://127.0.0.1:9/', mode: 'direct' };
    const tab = await page.context().newPage();
    await tab.goto(`${otherOrigin}/`);
    const seen = await tab.evaluate(
      async ({ origin, source, files }) => {
        const load = (tag, src) =>
          new Promise((res) => {
            const el = document.createElement(tag);
            el.onload = () => res('load');
            el.onerror = () => res('error');
            el.src = src;
            document.body.append(el);
          });
        const blind = (path, body) =>
          fetch(origin + path, {
            method: 'POST',
            mode: 'no-cors',
            credentials: 'include',
            headers: { 'Content-Type': 'text/plain' },
            body: JSON.stringify(body),
          }).then((r) => r.type, () => 'failed');
        const probe = (path) => fetch(origin + path, { mode: 'no-cors', credentials: 'include' }).then((r) => r.type, () => 'failed');
        return {
          existingImage: await load('img', origin + files.png),
          missingImage: await load('img', origin + files.missing),
          localScript: await load('script', origin + files.script),
          pageAsScript: await load('script', origin + '/'),
          pageAsImage: await load('img', origin + '/'),
          existingProbe: await probe(files.png),
          missingProbe: await probe(files.missing),
          calls: [
            await blind('/__orvane/call', { name: 'remote.RemoteHandler.SaveRemote', args: [source] }),
            await blind('/__orvane/emit', { name: 'link:log', data: [{ level: 'info', message: 'planted' }] }),
          ],
        };
      },
      {
        origin: server.origin,
        source,
        files: { png: assetUrl(join(COIN_DIR, 'coin.png')), missing: assetUrl(join(COIN_DIR, 'none.png')), script: assetUrl(script) },
      },
    );
    // Loaded or not, an existing file and a missing one look the same.
    assert.deepEqual(seen, {
      existingImage: 'error',
      missingImage: 'error',
      localScript: 'error',
      pageAsScript: 'error',
      pageAsImage: 'error',
      existingProbe: seen.missingProbe,
      missingProbe: seen.missingProbe,
      calls: [seen.calls[0], seen.calls[0]],
    });
    await tab.close();

    // The other server never saw the token, in a cookie or anywhere else.
    assert.ok(received.length > 0);
    assert.ok(!received.some((r) => r.url === '/ran'), 'the local script never ran');
    for (const r of received) {
      assert.equal(r.headers.cookie, undefined, JSON.stringify(r));
      assert.ok(!JSON.stringify(r).includes(server.token), JSON.stringify(r));
    }
    // Nothing was written.
    assert.deepEqual(remotesFiles(server.configDir), before);
    const remotes = await bridgeCall(server, 'remote.RemoteHandler.GetRemotes');
    assert.ok(!JSON.stringify(remotes).includes('planted'), JSON.stringify(remotes));
    // ORVANE's own page still works with its token after all that.
    const res = await fetchInPage(page, assetUrl(join(COIN_DIR, 'coin.png')));
    assert.equal(res.status, 200);
  } finally {
    other.close();
    rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});

test('the token comes from the address fragment, leaves the address bar and survives a reload', async () => {
  const app = await openApp();
  const { page, server } = app;
  try {
    await page.locator('.window-root.linux').waitFor();
    assert.equal(page.url(), `${server.origin}/`);
    await page.reload();
    await page.locator('.window-root.linux').waitFor();
    assert.equal(await page.getByTestId('connection-notice').count(), 0);
    // A tab opened on the bare address has no token: it says what to open.
    const bare = await page.context().newPage();
    await bare.goto(`${server.origin}/`);
    await bare.getByTestId('connection-notice').getByText('ORVANE needs its address').waitFor();
    await bare.close();
  } finally {
    await app.close();
  }
});
