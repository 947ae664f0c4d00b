// GitHub at real scale through the page: a used-up hourly limit told in words
// on the source card, in the gallery and in the Logs tab; and a token typed in
// Settings, kept in a real Secret Service (a private session bus with an
// unlocked keyring started here), that reaches the API stand-in and nothing
// else: not the CDN, the page, the logs or any file of the config folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exited, openApp } from './harness.mjs';
import { SPINE } from './viewerSteps.mjs';
import { importFolderInViewer } from './shellSteps.mjs';

const BOY = join(SPINE, '4.1', 'spineboy');
const TOKEN = 'ghp_PageMustNeverSeeThis0123456789';
const FILES = {
  'chars/boy/boy.skel': join(BOY, 'spineboy-pro.skel'),
  'chars/boy/boy.atlas': join(BOY, 'spineboy.atlas'),
  'chars/boy/spineboy.png': join(BOY, 'spineboy.png'),
};

// API, web and CDN stand-ins on one server; `limitUntil` makes the API answer
// with a used-up hourly limit. Every request is kept with its Authorization.
async function startGitHub({ limitUntil = 0 } = {}) {
  const seen = [];
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    seen.push({ path, authorization: req.headers.authorization ?? '' });
    if (path === '/api/repos/o/r/git/trees/main') {
      if (limitUntil) {
        res.writeHead(403, { 'X-RateLimit-Limit': '60', 'X-RateLimit-Remaining': '0', 'X-RateLimit-Reset': String(limitUntil) });
        res.end('{"message":"API rate limit exceeded"}');
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json', 'X-RateLimit-Remaining': '4999', 'X-RateLimit-Limit': '5000' });
      res.end(JSON.stringify({ tree: Object.keys(FILES).map((p) => ({ path: p, type: 'blob' })), truncated: false }));
      return;
    }
    if (path === '/web/o/r') return res.writeHead(200).end('<html>repo</html>');
    const file = path.startsWith('/cdn/gh/o/r@main/') ? FILES[path.slice('/cdn/gh/o/r@main/'.length)] : undefined;
    if (!file) return res.writeHead(404).end('Not Found');
    res.writeHead(200).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    seen,
    env: {
      ORVANE_GITHUB_API_URL: `${origin}/api`,
      ORVANE_GITHUB_RAW_URL: `${origin}/raw`,
      ORVANE_GITHUB_WEB_URL: `${origin}/web`,
      ORVANE_CDN_URL: `${origin}/cdn`,
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

// A config folder that already lists the repository as a source.
function configWithSource(origin) {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-github-e2e-'));
  mkdirSync(join(dir, 'Orvane'), { recursive: true });
  const source = {
    id: 'src-1',
    name: 'Loop Repo',
    active: true,
    baseUrl: `${origin}/api/repos/o/r/git/trees/main?recursive=1`,
    remoteRoot: `${origin}/cdn/gh/o/r@main/`,
    metadataUrl: '',
    mode: 'auto',
    folderPaths: null,
    mappingRules: null,
    lastUpdated: 1,
  };
  writeFileSync(join(dir, 'Orvane', 'remotes.json'), JSON.stringify([source], null, 2));
  return dir;
}

// A private session bus with an unlocked keyring; stop() ends both.
async function startSecretService() {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-secrets-'));
  const address = `unix:path=${join(dir, 'bus')}`;
  const env = { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'data'), XDG_RUNTIME_DIR: dir, DBUS_SESSION_BUS_ADDRESS: address };
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${address}`], { env, stdio: 'ignore' });
  for (let i = 0; i < 100 && !existsSync(join(dir, 'bus')); i++) await new Promise((r) => setTimeout(r, 50));
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('pw');
  // Asking before its unlocked keyring is up could start another one through the bus.
  for (let i = 0; i < 100 && !existsSync(join(dir, 'keyring', 'control')); i++) await new Promise((r) => setTimeout(r, 50));
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: dir },
    async stop() {
      for (const p of [keyring, bus]) {
        p.kill('SIGTERM');
        await exited(p);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function filesHolding(root, needle) {
  const hits = [];
  for (const name of readdirSync(root, { recursive: true })) {
    const path = join(root, name);
    if (statSync(path).isFile() && readFileSync(path).includes(needle)) hits.push(path);
  }
  return hits;
}

async function openSource(page, name, { toggle = true } = {}) {
  if (toggle) await page.getByRole('button', { name: 'Toggle view mode' }).click();
  const panel = page.getByTestId('import-panel');
  await page.getByRole('button', { name: 'Open import panel' }).click();
  await panel.getByTestId('import-source').filter({ hasText: name }).click();
  await panel.getByText(`Browsing files from ${name}`).waitFor();
  return panel;
}

test('a used-up hourly limit is told in words on the card, in the gallery and in the Logs tab', async () => {
  const reset = Math.floor(Date.now() / 1000) + 3600;
  const gh = await startGitHub({ limitUntil: reset });
  const configDir = configWithSource(gh.origin);
  const app = await openApp({ configDir, env: { ...gh.env, TZ: 'UTC', DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } });
  const { page } = app;
  const clock = new Date(reset * 1000).toISOString().slice(11, 16);
  const words = `GitHub's hourly limit for this address is used up; it resets at ${clock}. Add a token in Settings to raise it.`;
  try {
    // An asset on show, so the Logs tab is there to hear it.
    await importFolderInViewer(page);
    const panel = await openSource(page, 'Loop Repo', { toggle: false });
    await panel.getByTestId('gallery-error').getByText(words).waitFor();

    await panel.getByRole('button', { name: '← Back to Repositories' }).click();
    await panel.getByTestId('import-source').filter({ hasText: 'Loop Repo' }).getByTestId('source-limit').getByText(words).waitFor();
    // Reopening asks GitHub no more while the limit lasts.
    await panel.getByTestId('import-source').filter({ hasText: 'Loop Repo' }).click();
    await panel.getByTestId('gallery-error').getByText(words).waitFor();
    assert.equal(gh.seen.filter((r) => r.path.startsWith('/api/')).length, 1);

    await panel.getByRole('button', { name: '← Back to Repositories' }).click();
    await panel.click({ position: { x: 40, y: 400 } });
    await panel.waitFor({ state: 'hidden' });
    await page.getByTestId('log-console').getByText(words).first().waitFor();
  } finally {
    await app.close();
    await gh.close();
    rmSync(configDir, { recursive: true, force: true });
  }
});

test('a token from Settings goes to the API stand-in only', async () => {
  const gh = await startGitHub();
  const secrets = await startSecretService();
  const configDir = configWithSource(gh.origin);
  const app = await openApp({ configDir, env: { ...gh.env, ...secrets.env } });
  const { page, server, consoleLines } = app;
  try {
    await page.getByRole('button', { name: 'Toggle view mode' }).click();
    await page.getByRole('button', { name: 'Open settings', exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: 'Remote' }).click();
    const field = settings.getByTestId('github-token');
    await field.getByTestId('github-token-state').getByText('NO TOKEN').waitFor({ timeout: 20000 });
    await field.getByLabel('GitHub token').fill(TOKEN);
    await field.getByRole('button', { name: 'Save Token' }).click();
    await field.getByTestId('github-token-outcome').getByText("Token saved in the desktop's secret store.").waitFor({ timeout: 20000 });
    await field.getByTestId('github-token-state').getByText('TOKEN SET').waitFor();
    assert.equal(await field.getByLabel('GitHub token').inputValue(), '');
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'hidden' });

    // Discovery and an import: the tree with the token, the CDN without.
    const panel = await openSource(page, 'Loop Repo', { toggle: false });
    const asset = panel.getByTestId('remote-asset').filter({ hasText: 'boy' });
    await asset.waitFor();
    await asset.getByRole('button', { name: 'Import boy' }).click();
    await panel.waitFor({ state: 'hidden', timeout: 30000 });
    const api = gh.seen.filter((r) => r.path.startsWith('/api/'));
    const others = gh.seen.filter((r) => !r.path.startsWith('/api/'));
    assert.equal(api.length, 1);
    assert.equal(api[0].authorization, `Bearer ${TOKEN}`);
    assert.ok(others.some((r) => r.path.startsWith('/cdn/')));
    for (const r of others) assert.equal(r.authorization, '', r.path);

    // Not in the page, its console, the back end's output or any config file.
    assert.ok(!(await page.content()).includes(TOKEN));
    assert.ok(!consoleLines.join('\n').includes(TOKEN));
    assert.ok(!server.stdout.join('\n').includes(TOKEN));
    assert.ok(!(await page.getByTestId('log-console').innerText()).includes(TOKEN));
    assert.deepEqual(filesHolding(configDir, TOKEN), []);
  } finally {
    await app.close();
    await secrets.stop();
    await gh.close();
    rmSync(configDir, { recursive: true, force: true });
  }
});
