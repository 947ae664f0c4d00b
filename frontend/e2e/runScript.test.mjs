// scripts/run in a tree whose build is already done: without a display it
// starts the real orvane-web in the foreground and hands its address to the
// user's browser; with one it starts the desktop window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT, WEB_BIN } from './harness.mjs';

let tree;

before(() => {
  tree = mkdtempSync(join(tmpdir(), 'orvane-run-'));
  mkdirSync(join(tree, 'scripts'));
  mkdirSync(join(tree, 'build'));
  mkdirSync(join(tree, 'bin'));
  copyFileSync(join(ROOT, 'scripts/run'), join(tree, 'scripts/run'));
  writeFileSync(join(tree, 'scripts/build'), '#!/bin/sh\nexit 0\n');
  writeFileSync(join(tree, 'build/orvane'), '#!/bin/sh\necho "DESKTOP WINDOW $DISPLAY"\n');
  symlinkSync(WEB_BIN, join(tree, 'build/orvane-web'));
  // What a browser is handed, written down instead of opened.
  writeFileSync(join(tree, 'bin/recorder'), `#!/bin/sh\necho "$1" > "${join(tree, 'opened')}"\n`);
  for (const f of ['scripts/build', 'build/orvane', 'bin/recorder']) chmodSync(join(tree, f), 0o755);
  // A PATH with no xdg-open: only what the script itself needs.
  mkdirSync(join(tree, 'bare'));
  for (const tool of ['bash', 'dirname', 'sh']) symlinkSync(`/usr/bin/${tool}`, join(tree, 'bare', tool));
});

after(() => rmSync(tree, { recursive: true, force: true }));

// Starts scripts/run in its own process group and resolves, with every line
// seen so far and a stop() for the group, once `until` matches a line.
function runScript(env, until) {
  const base = { ...process.env, HOME: tree, XDG_CONFIG_HOME: tree };
  delete base.DISPLAY;
  delete base.WAYLAND_DISPLAY;
  delete base.BROWSER;
  const child = spawn(join(tree, 'scripts/run'), [], {
    env: { ...base, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
    detached: true,
  });
  const exited = new Promise((r) => child.on('exit', r));
  const stop = async () => {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {
      // already gone
    }
    await exited;
  };
  const lines = [];
  return new Promise((resolve, reject) => {
    const fail = (why) => stop().then(() => reject(new Error(`${why}; output:\n${lines.join('\n')}`)));
    const timer = setTimeout(() => fail('no matching line'), 20000);
    createInterface({ input: child.stdout }).on('line', (line) => {
      lines.push(line);
      if (until(line)) {
        clearTimeout(timer);
        resolve({ lines, stop });
      }
    });
    exited.then(() => setTimeout(() => {
      clearTimeout(timer);
      resolve({ lines, stop });
    }, 200));
  });
}

async function waitForFile(path) {
  for (let i = 0; i < 100 && !existsSync(path); i++) await new Promise((r) => setTimeout(r, 50));
  return existsSync(path) ? readFileSync(path, 'utf8').trim() : null;
}

const ADDRESS = /^ORVANE WEB: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)$/;

test('without a display it serves in the foreground and opens the address with $BROWSER', async () => {
  const { lines, stop } = await runScript({ BROWSER: join(tree, 'bin/recorder') }, (line) =>
    line.startsWith('Opening it in your browser.'),
  );
  try {
    assert.ok(lines[0].startsWith('No display found: starting ORVANE in the browser shell'), lines.join('\n'));
    const address = lines.find((l) => ADDRESS.test(l));
    assert.ok(address, lines.join('\n'));
    const url = ADDRESS.exec(address)[1];
    assert.equal(await waitForFile(join(tree, 'opened')), url);
    // The server is up, in the foreground of the script.
    assert.equal((await fetch(url)).status, 200);
  } finally {
    await stop();
  }
});

test('without a display and no browser known it says to open the address', async () => {
  const { lines, stop } = await runScript({ PATH: join(tree, 'bare') }, (line) =>
    line.startsWith('Open this address in a browser: '),
  );
  await stop();
  const address = lines.find((l) => ADDRESS.test(l));
  assert.ok(address, lines.join('\n'));
  assert.equal(lines.at(-1), `Open this address in a browser: ${ADDRESS.exec(address)[1]}`);
});

test('with a display it starts the desktop window', async () => {
  const { lines, stop } = await runScript({ DISPLAY: ':77' }, (line) => line.startsWith('DESKTOP WINDOW'));
  await stop();
  assert.deepEqual(lines, ['DESKTOP WINDOW :77']);
});
