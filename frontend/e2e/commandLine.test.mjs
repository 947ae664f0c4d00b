// The command line of orvane-web: paths open in the page through the import
// flows (the first one shown), paths that open nothing are reported on
// standard error and in the log console, and the options answer with their
// texts and exit statuses.
import { describe, test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp, startServer, WEB_BIN } from './harness.mjs';
import { SPINE } from './viewerSteps.mjs';

const root = mkdtempSync(join(tmpdir(), 'orvane-cli-'));
after(() => rmSync(root, { recursive: true, force: true }));

function run(args, env = {}) {
  const r = spawnSync(WEB_BIN, args, {
    env: { ...process.env, XDG_CONFIG_HOME: root, HOME: root, ...env },
    encoding: 'utf8',
    timeout: 30000,
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

describe('orvane-web command line', () => {
  test('options answer with their texts and statuses', async () => {
    const cases = [
      { args: ['--help'], status: 0, stdout: /^Usage: orvane-web \[OPTION\.\.\.\] \[PATH\.\.\.\]\n[\s\S]*ORVANE_WEB_PORT[\s\S]*~\/\.config\/Orvane/, stderr: /^$/ },
      { args: ['--version'], status: 0, stdout: /^orvane-web \d+\.\d+\.\d+\S*\n$/, stderr: /^$/ },
      { args: ['--frobnicate', 'x'], status: 2, stdout: /^$/, stderr: /^orvane-web: unknown option: --frobnicate\nUsage: orvane-web / },
      { args: ['-q'], status: 2, stdout: /^$/, stderr: /unknown option: -q/ },
    ];
    for (const c of cases) {
      const r = run(c.args);
      assert.equal(r.status, c.status, `${c.args}: ${r.stderr}`);
      assert.match(r.stdout, c.stdout, c.args.join(' '));
      assert.match(r.stderr, c.stderr, c.args.join(' '));
    }
  });

  test('a start that cannot listen ends with status 1 and says why', async () => {
    const first = await startServer();
    try {
      const r = run([], { ORVANE_WEB_PORT: String(first.port) });
      assert.equal(r.status, 1);
      assert.match(r.stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${first.port}`));
    } finally {
      await first.stop();
    }
  });

  test('FOLDER FILE.skel lists both assets and shows the first; a missing path is reported, the others open', async () => {
    // A tree with the asset one level down, as a collection keeps them.
    const folder = join(root, 'tree');
    const boy = join(folder, 'characters', 'boy');
    mkdirSync(boy, { recursive: true });
    for (const f of ['spineboy-pro.json', 'spineboy.atlas', 'spineboy.png']) copyFileSync(join(SPINE, '4.1/spineboy', f), join(boy, f));
    const skel = join(SPINE, '4.2/cloud-pot/cloud-pot.skel');
    const missing = join(root, 'no-such-folder');

    // Notices live a few seconds and may come before the page is handed
    // over: every title shown is noted from page start on.
    const initScript = () => {
      window.noticesSeen = new Set();
      setInterval(() => {
        for (const el of document.querySelectorAll('[data-testid="activities"] *')) if (el.childElementCount === 0) window.noticesSeen.add(el.textContent.trim());
      }, 25);
    };
    const app = await openApp({ args: [folder, missing, skel], initScript });
    try {
      const { page, server } = app;
      assert.ok(server.stderr.includes(`orvane-web: Cannot open ${missing}: no such file or folder`), server.stderr.join('\n'));
      const list = page.getByTestId('asset-list');
      await list.locator('[data-char-id="spineboy-pro"]').waitFor({ timeout: 60000 });
      await list.locator('[data-char-id="cloud-pot"]').waitFor({ timeout: 60000 });
      // The viewer is on the first path's asset, not on the file's.
      await list.locator('[data-char-id="spineboy-pro"] [aria-current="true"]').waitFor({ timeout: 60000 });
      assert.equal(await list.locator('[aria-current="true"]').count(), 1);
      // The folder's first asset is announced once, as added.
      await page.waitForFunction(() => window.noticesSeen.has('spineboy-pro added'), null, { timeout: 30000 });
      assert.ok(![...(await page.evaluate(() => [...window.noticesSeen]))].some((t) => t.includes('already listed')));
      await page.getByTestId('log-console').getByText(`Cannot open ${missing}: no such file or folder`).waitFor({ timeout: 30000 });

      // The paths are opened once: after the user picks another asset, a
      // reload keeps it rather than opening the first path again.
      await list.locator('[data-char-id="cloud-pot"] button.select').click();
      await list.locator('[data-char-id="cloud-pot"] [aria-current="true"]').waitFor();
      await page.reload();
      await list.locator('[data-char-id="cloud-pot"] [aria-current="true"]').waitFor({ timeout: 60000 });
      assert.equal(await list.locator('[data-char-id="spineboy-pro"] [aria-current="true"]').count(), 0);
    } finally {
      await app.close();
    }
  });
});
