// Every action ends in an outcome the user can see: an extraction that
// cannot run says why (on the page, on the task, in the Logs tab); share
// codes of any text round-trip and copying says whether it worked; the Logs
// tab holds what happened in the back end while the user looked elsewhere.
// One server for the file, with no dotnet on its search path.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp, ROOT } from './harness.mjs';
import { COIN_DIR } from './shellSteps.mjs';

const FAKE_DOTNET = join(ROOT, 'tests/fake_tools/dotnet');

const SOURCES = [
  { name: '素材リポ 2', owner: 'kaito' },
  { name: 'Ärger Sammlung', owner: 'jörg' },
];

let app;
let work;
let configDir;
let closedPort;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'orvane-outcomes-'));
  configDir = join(work, 'config');
  mkdirSync(join(configDir, 'Orvane'), { recursive: true });
  writeFileSync(join(configDir, 'Orvane', 'settings.json'), JSON.stringify({ dllPath: '', decompress: true, maxTasks: 3, shortcuts: [] }));
  writeFileSync(
    join(configDir, 'Orvane', 'remotes.json'),
    JSON.stringify(
      SOURCES.map((s, i) => ({
        id: `source-${i}`,
        name: s.name,
        active: true,
        baseUrl: `https://api.github.com/repos/${s.owner}/assets/git/trees/main?recursive=1`,
        remoteRoot: `https://raw.githubusercontent.com/${s.owner}/assets/main/`,
        metadataUrl: '',
        mode: 'manual',
        folderPaths: ['Characters'],
        mappingRules: [],
        lastUpdated: 1,
      })),
    ),
  );
  // A port nothing listens on: the update check finds no server there.
  closedPort = await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
  // A search path with the few tools the fake dotnet script uses, and no dotnet.
  const bin = join(work, 'bin');
  mkdirSync(bin);
  for (const tool of ['mkdir', 'head', 'tr']) {
    symlinkSync(execFileSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).trim(), join(bin, tool));
  }
  app = await openApp({
    configDir,
    env: { PATH: bin, FAKE_DOTNET_EXIT: '2', ORVANE_UPDATE_MANIFEST_URL: `http://127.0.0.1:${closedPort}/update.json` },
  });
});

after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

test('extraction without dotnet says why and what to do; a failing tool run shows its reason on the task', async () => {
  const { page } = app;
  const tool = join(work, 'tool', 'AssetStudioCLI.dll');
  mkdirSync(join(work, 'tool'));
  writeFileSync(tool, 'tool');
  const source = join(work, 'game');
  mkdirSync(join(source, 'chars'), { recursive: true });
  writeFileSync(join(source, 'chars', 'hero.assets'), 'unity');

  // The memory widget's first figures: no zero that is only "under one".
  const memory = page.getByTestId('memory-widget');
  const end = Date.now() + 20000;
  let figures = await memory.innerText();
  while (figures.includes('…') && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 100));
    figures = await memory.innerText();
  }
  assert.doesNotMatch(figures, /…|CORE\s*0\s*MB/);

  await page.getByRole('button', { name: /EXTRACTION/ }).click();
  const start = page.getByRole('button', { name: /Execute Extraction/ });
  await start.waitFor();
  await page.getByRole('textbox', { name: 'Source Path' }).fill(source);
  await page.getByRole('textbox', { name: 'Export Destination' }).fill(join(work, 'out'));
  // Typed and executed at once: the typed path is the one used.
  await page.getByRole('textbox', { name: 'Tool Program File' }).fill(tool);
  await start.click();

  const notice = page.getByTestId('extraction-notice');
  await notice.getByText('dotnet was not found on PATH — install the .NET runtime, or set its path in Settings').waitFor();
  assert.equal(await notice.getAttribute('data-tone'), 'error');
  assert.equal(JSON.parse(readFileSync(join(configDir, 'Orvane', 'settings.json'), 'utf8')).dllPath, tool);
  assert.equal(await page.getByTestId('extraction-task').count(), 0);

  // A .NET host named in its field runs; this one fails, and says so.
  await page.getByRole('textbox', { name: '.NET Runtime' }).fill(FAKE_DOTNET);
  await start.click();
  await notice.getByText(/^Queued 1 file for extraction/).waitFor();
  // Queued is not done: no success tone before the tool has even started.
  assert.equal(await notice.getAttribute('data-tone'), 'info');
  const task = page.locator('[data-testid="extraction-task"][data-status="failed"]');
  await task.waitFor();
  assert.equal(await task.getByTestId('extraction-task-reason').textContent(), 'the tool ended with exit status 2: warning: nothing to see');
  await page.screenshot({ path: join(tmpdir(), 'orvane-extraction-failed.png') });
  await page.getByRole('button', { name: 'Back', exact: true }).click();
});

// The code as every build before UTF-8 codes wrote it: one byte per character.
function latin1Code(payload) {
  return 'ORV:' + Buffer.from(JSON.stringify(payload), 'latin1').toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=/g, '');
}

test('share codes of any text round-trip; a Latin-1 code is byte-identical to before; copying says Copied or why not', async () => {
  const { page, server } = app;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  await page.getByRole('button', { name: 'LAUNCH VIEWER' }).click();
  await page.keyboard.press('Control+s');
  const settings = page.getByTestId('settings-overlay');
  await settings.getByRole('button', { name: 'Remote', exact: true }).click();

  const codes = {};
  for (const { name } of SOURCES) {
    await settings.getByRole('button', { name: `Copy share code of ${name}` }).click();
    const card = settings.getByTestId('source-card').filter({ hasText: name });
    await card.getByText('Copied').waitFor();
    codes[name] = await page.evaluate(() => navigator.clipboard.readText());
  }
  assert.equal(codes['Ärger Sammlung'], latin1Code({ n: 'Ärger Sammlung', p: 'jörg/assets/main', m: 1, f: ['Characters'] }));
  const utf8 = Buffer.from(codes['素材リポ 2'].slice(4).replace(/-/g, '+').replace(/_/g, '/'), 'base64');
  assert.deepEqual(JSON.parse(utf8.toString('utf8')), { n: '素材リポ 2', p: 'kaito/assets/main', m: 1, f: ['Characters'] });

  // Pasted into a new source, each code fills the form with its own text.
  for (const { name } of SOURCES) {
    await settings.getByRole('button', { name: 'ADD SOURCE' }).click();
    await settings.getByRole('button', { name: /Import from code/ }).click();
    await settings.getByPlaceholder('Paste ORV code...').fill(codes[name]);
    await settings.getByRole('textbox', { name: 'Display Name' }).waitFor();
    assert.equal(await settings.getByRole('textbox', { name: 'Display Name' }).inputValue(), name);
    await settings.getByRole('button', { name: 'Back to the source list' }).click();
  }

  // A clipboard that refuses: the card says so, and no "Copied" shows.
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
  });
  await settings.getByRole('button', { name: `Copy share code of ${SOURCES[0].name}` }).click();
  const card = settings.getByTestId('source-card').filter({ hasText: SOURCES[0].name });
  await card.getByText('Not copied: Write permission denied.').waitFor();
  assert.equal(await card.getByText('Copied', { exact: true }).count(), 0);
  await page.screenshot({ path: join(tmpdir(), 'orvane-share-codes.png') });
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached' });
});

test('the Logs tab holds a scan, a drop, a failed extraction and a failed update check, by level', async () => {
  const { page } = app;
  // The update check fails while the Logs tab is not even shown.
  await page.keyboard.press('Control+u');
  const dialog = page.getByTestId('update-dialog');
  const failure = dialog.getByTestId('update-check-error');
  await failure.getByText('The update server did not answer. Try again later.').waitFor();
  await failure.getByText('Details').click();
  await failure.getByText(/Connection refused|Couldn't connect|Failed to connect/).waitFor();
  await dialog.getByRole('button', { name: 'CLOSE' }).click();

  // A drop of a folder's files: uploaded, then scanned.
  const files = ['coin-pro.json', 'coin.atlas', 'coin.png'].map((name) => ({
    name,
    data: readFileSync(join(COIN_DIR, name)).toString('base64'),
  }));
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const { name, data } of list) dt.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    const target = document.elementFromPoint(640, 400) ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, files);
  await page.locator('[data-char-id="coin-pro"].active').waitFor();

  const logs = page.getByTestId('log-console');
  await page.getByRole('tab', { name: 'Logs', exact: true }).click();
  await logs.waitFor();
  for (const text of [
    /^Dropped 0 files and 1 folder$/,
    /^Scanning .+/,
    /^Scan of .+ finished: 1 asset in 1 folder$/,
    'Extraction not started: dotnet was not found on PATH — install the .NET runtime, or set its path in Settings',
    'Extraction of chars failed: the tool ended with exit status 2: warning: nothing to see',
    /^Update check failed: network error: /,
  ]) {
    await logs.locator('[data-type="SYSTEM"] .label').filter({ hasText: text }).first().waitFor();
  }

  // The filter keeps one level.
  await logs.getByTestId('log-filter-error').click();
  await logs.locator('[data-type="SYSTEM"] .label').filter({ hasText: /^Update check failed/ }).waitFor();
  assert.deepEqual(new Set(await logs.locator('.card').evaluateAll((cards) => cards.map((c) => c.dataset.level))), new Set(['error']));
  assert.equal(await logs.locator('.card .label').filter({ hasText: /^Scan of/ }).count(), 0);
  await page.screenshot({ path: join(tmpdir(), 'orvane-logs-errors.png') });
  await logs.getByTestId('log-filter-all').click();
  await logs.locator('.card .label').filter({ hasText: /^Scan of/ }).waitFor();
});
