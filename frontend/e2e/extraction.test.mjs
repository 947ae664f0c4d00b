// Unity extraction through the real page and back end, with a fake dotnet
// (tests/fake_tools/dotnet) first on the search path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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

test('extraction from the home card refuses on screen, takes the tool path, and runs every folder through the tool', async () => {
  const work = mkdtempSync(join(tmpdir(), 'orvane-extract-'));
  const configDir = join(work, 'config');
  mkdirSync(join(configDir, 'Orvane'), { recursive: true });
  writeFileSync(
    join(configDir, 'Orvane', 'settings.json'),
    JSON.stringify({ dllPath: '/opt/AssetStudio/AssetStudioCLI.dll', decompress: true, maxTasks: 3, shortcuts: [] }),
  );
  const tool = join(work, 'tool', 'AssetStudioCLI.dll');
  mkdirSync(join(work, 'tool'));
  writeFileSync(tool, 'tool');
  const source = join(work, 'game');
  for (const file of ['level0', 'chars/hero.assets', 'ui/menu.assets']) {
    mkdirSync(join(source, file, '..'), { recursive: true });
    writeFileSync(join(source, file), 'unity');
  }

  const app = await openApp({ configDir, env: { PATH: `${FAKE_TOOLS}:${process.env.PATH}` } });
  const { page } = app;
  const alerts = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    dialog.accept();
  });
  try {
    await page.getByRole('button', { name: /EXTRACTION/ }).click();
    const start = page.getByRole('button', { name: /Execute Extraction/ });
    await start.waitFor();

    // Each refusal is said on the page, in order of what is missing.
    const notice = page.getByTestId('extraction-notice');
    await start.click();
    await notice.getByText('no source folder: choose the folder of Unity game files').waitFor();

    await page.getByRole('group', { name: 'Source Path' }).getByRole('button', { name: 'Open File Browser' }).click();
    await answerFolderDialog(page, source, 'Select Folder');
    await fieldHolds(page, 'Source Path', source);
    await start.click();
    await notice.getByText('no destination: choose where the extracted files go').waitFor();

    await page.getByRole('group', { name: 'Export Destination' }).getByRole('button', { name: 'Open File Browser' }).click();
    const proposed = page.getByTestId('file-picker').getByLabel('File name');
    await proposed.waitFor();
    assert.equal(await proposed.inputValue(), 'ExtractedAssets');
    await answerFolderDialog(page, work, 'Save', 'out');
    // The picks travel back through the bridge: wait for them to land.
    await fieldHolds(page, 'Source Path', source);
    await fieldHolds(page, 'Export Destination', join(work, 'out'));

    // The settings file names a tool that is not there.
    await start.click();
    await notice.getByText('extraction tool not found: /opt/AssetStudio/AssetStudioCLI.dll').waitFor();
    const toolField = page.getByRole('textbox', { name: 'Tool Program File' });
    await toolField.fill('');
    await toolField.press('Enter');
    await fieldHolds(page, 'Tool Program File', '');
    await waitUntil(() => JSON.parse(readFileSync(join(configDir, 'Orvane', 'settings.json'), 'utf8')).dllPath === '');
    await start.click();
    await notice.getByText('extraction tool not set: choose the AssetStudio CLI program file').waitFor();
    await page.screenshot({ path: join(tmpdir(), 'orvane-extraction-refusal.png') });

    // The file picker sets the tool; settings.json keeps it.
    await page.getByRole('group', { name: 'Tool Program File' }).getByRole('button', { name: 'Open File Browser' }).click();
    const picker = page.getByTestId('file-picker');
    await picker.getByLabel('Folder path').fill(join(work, 'tool'));
    await picker.getByRole('button', { name: 'Go' }).click();
    await picker.getByRole('button', { name: 'AssetStudioCLI.dll' }).click();
    await picker.getByRole('button', { name: 'Open' }).click();
    await fieldHolds(page, 'Tool Program File', tool);
    await waitUntil(() => JSON.parse(readFileSync(join(configDir, 'Orvane', 'settings.json'), 'utf8')).dllPath === tool);

    await page.getByLabel('Target text of rule 1').fill('hero');
    await page.keyboard.press('Control+Enter');
    // Queued, not yet done: the tasks below say how each one went.
    await notice.getByText(/^Queued 3 files for extraction/).waitFor();
    // The confirmation is in the page, not a browser alert.
    assert.deepEqual(alerts, []);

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
