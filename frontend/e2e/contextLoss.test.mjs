// A lost GPU context (a GPU process that restarted, a driver reset) leaves
// the viewer with nothing it made on it; once the context is back the shown
// asset is drawn again as it was, camera included, on either line.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { assertDrawn, importFolder, lineFolder, pixelStats, playerHandle, waitForNewPlayer } from './viewerSteps.mjs';

const root = mkdtempSync(join(tmpdir(), 'orvane-context-'));
let app;

after(async () => {
  await app?.close();
  rmSync(root, { recursive: true, force: true });
});

test('after a lost GPU context the shown asset is drawn again with its camera', async () => {
  app = await openApp();
  const { page } = app;
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  for (const line of ['3.8', '4.2']) {
    const previous = await playerHandle(page);
    await importFolder(page, lineFolder(root, line));
    await waitForNewPlayer(page, previous);
    await page.waitForFunction(() => !window.currentPlayer.needsFit);
    const box = await page.locator(`canvas[data-kind="${line === '3.8' ? '3.8' : '4.x'}"]`).boundingBox();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    const fitted = await page.evaluate(() => window.currentPlayer.cameraManager.zoom);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction((z) => window.currentPlayer.cameraManager.zoom < z, fitted);
    const zoom = await page.evaluate(() => window.currentPlayer.cameraManager.zoom);
    const before = await pixelStats(page);

    const lost = await playerHandle(page);
    const warningsBefore = app.consoleLines.length;
    await page.evaluate(async () => {
      const ext = window.currentPlayer.gl.getExtension('WEBGL_lose_context');
      ext.loseContext();
      await new Promise((r) => setTimeout(r, 300));
      ext.restoreContext();
    });
    await waitForNewPlayer(page, lost);
    await assertDrawn(page, `${line} after the context came back`);
    const again = await pixelStats(page);
    assert.ok(Math.abs(again.coloured - before.coloured) <= before.coloured * 0.02, `${line}: ${again.coloured} coloured pixels, ${before.coloured} before`);
    assert.ok(Math.abs((await page.evaluate(() => window.currentPlayer.cameraManager.zoom)) - zoom) < zoom * 1e-6, `${line}: camera kept`);
    const stale = app.consoleLines.slice(warningsBefore).filter((l) => /does not belong to this context|not from the associated program/.test(l));
    assert.deepEqual(stale, [], `${line}: drawing with objects of the lost context`);
  }
  // The log says what happened.
  await page.getByTestId('log-console').getByText('The graphics context was lost').first().waitFor({ timeout: 10000 });
});
