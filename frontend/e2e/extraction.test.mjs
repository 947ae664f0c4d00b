// Unity extraction through the real page and back end, with a fake dotnet
// (tests/fake_tools/dotnet) first on the search path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp, ROOT } from './harness.mjs';

const FAKE_TOOLS = join(ROOT, 'tests/fake_tools');

async function answerFolderDialog(page, folder, confirm, fileName) {
  const picker = page.getByTestId('file-picker');
  await picker.getByLabel('Folder path').fill(folder);
  await picker.getByRole('button', { name: 'Go' }).click();
  if (fileName !== undefined) await picker.getByLabel('File name').fill(fileName);
  await picker.getByRole('button', { name: confirm }).click();
  await picker.waitFor({ state: 'detached' });
}

test('extraction from the home card runs every folder through the tool', async () => {
  const work = mkdtempSync(join(tmpdir(), 'orvane-extract-'));
  const configDir = join(work, 'config');
  mkdirSync(join(configDir, 'Orvane'), { recursive: true });
  writeFileSync(
    join(configDir, 'Orvane', 'settings.json'),
    JSON.stringify({ dllPath: '/opt/AssetStudio/AssetStudioCLI.dll', decompress: true, maxTasks: 3, shortcuts: [] }),
  );
  const source = join(work, 'game');
  for (const file of ['level0', 'chars/hero.assets', 'ui/menu.assets']) {
    mkdirSync(join(source, file, '..'), { recursive: true });
    writeFileSync(join(source, file), 'unity');
  }

  const app = await openApp({ configDir, env: { PATH: `${FAKE_TOOLS}:${process.env.PATH}` } });
  const { page, consoleLines } = app;
  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    dialog.accept();
  });
  try {
    await page.getByRole('button', { name: /EXTRACTION/ }).click();
    const start = page.getByRole('button', { name: /Execute Extraction/ });
    await start.waitFor();

    // An empty source stops at the survey: nothing queued, no alert.
    await start.click();
    await waitUntil(() => consoleLines.some((l) => l.includes('Failed to analyze folder:')));
    assert.deepEqual(alerts, []);

    await page.getByRole('group', { name: 'Source Path' }).getByRole('button', { name: 'Open File Browser' }).click();
    await answerFolderDialog(page, source, 'Select Folder');
    await page.getByRole('group', { name: 'Export Destination' }).getByRole('button', { name: 'Open File Browser' }).click();
    const proposed = page.getByTestId('file-picker').getByLabel('File name');
    await proposed.waitFor();
    assert.equal(await proposed.inputValue(), 'ExtractedAssets');
    await answerFolderDialog(page, work, 'Save', 'out');
    // The picks travel back through the bridge: wait for them to land.
    await fieldHolds(page, 'Source Path', source);
    await fieldHolds(page, 'Export Destination', join(work, 'out'));

    await page.getByLabel('Target text of rule 1').fill('hero');
    await page.keyboard.press('Control+Enter');
    await waitUntil(() => alerts.length > 0);
    assert.deepEqual(alerts, ['Started extracting 3 files!']);

    const tasks = page.getByTestId('extraction-task');
    await page.locator('[data-testid="extraction-task"][data-status="done"]').nth(2).waitFor();
    assert.equal(await tasks.count(), 3);
    // Newest first: the walk met chars, then level0 (the game folder), then ui.
    assert.deepEqual(await tasks.locator('.name').allTextContents(), ['ui', 'game', 'chars']);
    // The tool's output lines reach the rows; the filter reached the tool.
    await tasks.first().getByText('Exported').waitFor();
    assert.ok(app.server.stdout.some((l) => l.startsWith('CLI STDOUT: ARG: .*hero.*')));
    // After "game" the shared output held chars.* and game.* (a tie, the
    // first stem wins) and moved to a sibling "chars"; "ui" then wrote anew.
    assert.ok(existsSync(join(work, 'chars', 'game.skel')));
    assert.ok(existsSync(join(work, 'out', 'ui.skel')));

    await page.screenshot({ path: join(tmpdir(), 'orvane-extraction.png') });

    await page.getByRole('button', { name: 'Back', exact: true }).click();
    await page.getByRole('button', { name: /EXTRACTION/ }).waitFor();
  } finally {
    await app.close();
    rmSync(work, { recursive: true, force: true });
  }
});

async function fieldHolds(page, name, value) {
  const field = page.getByRole('textbox', { name });
  const end = Date.now() + 15000;
  while ((await field.inputValue()) !== value) {
    if (Date.now() > end) assert.equal(await field.inputValue(), value);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function waitUntil(check, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 50));
  }
}
