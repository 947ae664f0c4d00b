// A page with nothing moving asks for no frames: on a software renderer every
// frame the compositor draws delays whatever the user does next (a search, a
// click). The log's ring pulses only a while after a line comes in; the
// readout and the mixer follow a player frame by frame only while there is one.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from './harness.mjs';
import { COIN_DIR } from './shellSteps.mjs';
import { importFolder, playerHandle, waitForNewPlayer } from './viewerSteps.mjs';

const root = mkdtempSync(join(tmpdir(), 'orvane-idle-'));
const lonely = join(root, 'lonely');
mkdirSync(lonely);
writeFileSync(join(lonely, 'lonely.json'), JSON.stringify({ skeleton: { spine: '4.1.17' }, bones: [{ name: 'root' }] }));
let app;

after(async () => {
  await app?.close();
  rmSync(root, { recursive: true, force: true });
});

// Frame requests the page makes in one second, and its running animations.
async function activity(page) {
  return page.evaluate(async () => {
    const from = window.__frameRequests;
    await new Promise((r) => setTimeout(r, 1000));
    return {
      frames: window.__frameRequests - from,
      animations: document.getAnimations().filter((a) => a.playState === 'running').length,
    };
  });
}

// The activity once the ring has stopped (and, unless frames are expected,
// the page asks for none), or after fifteen seconds.
async function settled(page, framesExpected = false) {
  let last;
  for (let i = 0; i < 15; i++) {
    last = await activity(page);
    if (last.animations === 0 && (framesExpected || last.frames <= 2)) return last;
  }
  return last;
}

// A frame asked for now and then (a layout measured once) is not a loop.
async function assertIdle(page, what) {
  const idle = await settled(page);
  assert.ok(idle.frames <= 2 && idle.animations === 0, `${what}: ${JSON.stringify(idle)} a second`);
}

test('an idle page asks for no frames; a shown asset is followed frame by frame until it is hidden', async () => {
  app = await openApp({
    initScript: () => {
      const request = window.requestAnimationFrame.bind(window);
      window.__frameRequests = 0;
      window.requestAnimationFrame = (cb) => {
        window.__frameRequests++;
        return request(cb);
      };
    },
  });
  const { page } = app;
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await assertIdle(page, 'the empty viewer');
  // An asset that cannot be shown: its panels are there, with no player.
  await importFolder(page, lonely);
  await page.getByText('No atlas file for lonely.json').first().waitFor();
  await assertIdle(page, 'an asset that could not be shown');

  const previous = await playerHandle(page);
  await importFolder(page, COIN_DIR);
  // The import's log lines set the ring going.
  await page.waitForFunction(() => document.getAnimations().some((a) => a.playState === 'running'), null, { timeout: 10000 });
  await waitForNewPlayer(page, previous);
  // The player and whatever follows it ask for a frame on every display frame.
  assert.ok((await settled(page, true)).frames > 5, 'the shown asset is drawn frame by frame');

  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await page.getByTestId('home-section').waitFor();
  await assertIdle(page, 'the viewer hidden');
});
