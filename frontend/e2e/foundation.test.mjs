import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readdirSync, readFileSync } from 'node:fs';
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
    const plain = await fetch(`${server.origin}/`);
    assert.equal(plain.status, 403);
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

test('a page of another loopback origin cannot call the back end with our cookie', async () => {
  const app = await openApp();
  const { page, server } = app;
  // The other origin: same host, another port, so the same site for cookies.
  const other = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>another app</title>');
  });
  await new Promise((res) => other.listen(0, '127.0.0.1', res));
  try {
    // The app has loaded (its cookie is set) and its own calls go through.
    await page.locator('.window-root.linux').waitFor();
    const before = remotesFiles(server.configDir);

    const source = { id: 'planted', name: 'Planted', active: true, baseUrl: 'http://127.0.0.1:9/', mode: 'direct' };
    const tab = await page.context().newPage();
    await tab.goto(`http://127.0.0.1:${other.address().port}/`);
    const statuses = await tab.evaluate(async ({ origin, source }) => {
      const blind = (path, body) =>
        fetch(origin + path, {
          method: 'POST',
          mode: 'no-cors',
          credentials: 'include',
          headers: { 'Content-Type': 'text/plain' },
          body: JSON.stringify(body),
        }).then((r) => r.type);
      return [
        await blind('/__orvane/call', { name: 'remote.RemoteHandler.SaveRemote', args: [source] }),
        await blind('/__orvane/emit', { name: 'link:log', data: [{ level: 'info', message: 'planted' }] }),
      ];
    }, { origin: server.origin, source });
    assert.deepEqual(statuses, ['opaque', 'opaque']);

    // Nothing was written.
    assert.deepEqual(remotesFiles(server.configDir), before);
    const remotes = await bridgeCall(server, 'remote.RemoteHandler.GetRemotes');
    assert.ok(!JSON.stringify(remotes).includes('planted'), JSON.stringify(remotes));

    // The same call with the token is a valid one: the refusal was the guard.
    assert.deepEqual(await bridgeCall(server, 'remote.RemoteHandler.SaveRemote', [source]), { result: null });
    assert.ok(JSON.stringify(await bridgeCall(server, 'remote.RemoteHandler.GetRemotes')).includes('planted'));
  } finally {
    other.close();
    await app.close();
  }
});
