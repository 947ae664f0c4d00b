import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openApp, startServer, assetUrl } from './harness.mjs';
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
