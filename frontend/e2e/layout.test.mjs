// Small windows keep a usable stage, and no dialog hides a control outside
// its box, at 1000×620 and at 1920×1080.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startServer } from './harness.mjs';
import { COIN_DIR, emitFromPage } from './shellSteps.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// A back end of its own per window size: the back end keeps the run's view
// mode and assets, and each case starts from the home section.
async function openAt(width, height) {
  const server = await startServer({ env: { ORVANE_UPDATE_MANIFEST_URL: 'http://127.0.0.1:9/update.json' } });
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const close = async () => {
    await context.close();
    await server.stop();
  };
  await page.goto(server.url);
  await page.getByTestId('home-section').waitFor();
  return { page, close, server };
}

async function importCoin(page) {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await page.getByRole('button', { name: 'Toggle left panel' }).waitFor();
  await page.keyboard.press('i');
  const picker = page.getByTestId('file-picker');
  await picker.getByLabel('Folder path').fill(COIN_DIR);
  await picker.getByRole('button', { name: 'Go' }).click();
  await picker.getByRole('button', { name: 'Select Folder' }).click();
  await page.locator('[data-char-id="coin-pro"]').waitFor({ state: 'attached' });
}

// The largest part of the window that no panel covers, measured the way a
// user sees it: the panels' visible boxes (slid-out ones count for nothing).
function freeStage(page) {
  return page.evaluate(() => {
    const W = window.innerWidth;
    const H = window.innerHeight;
    const visible = (el) => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || r.right <= 0 || r.left >= W || getComputedStyle(el).opacity === '0') return null;
      return r;
    };
    const left = visible(document.querySelector('.left-panel')?.firstElementChild);
    const right = visible(document.querySelector('.right-panel')?.firstElementChild);
    const bottom = visible(document.querySelector('.bottom-overlay'));
    const top = document.querySelector('.top-bar').getBoundingClientRect().bottom;
    const x0 = left ? left.right : 0;
    const x1 = right ? right.left : W;
    // A closed bottom panel is a small button in a corner; an open one takes
    // its height across the stage.
    const y1 = bottom && bottom.width > 100 ? bottom.top : H;
    return { share: ((x1 - x0) * (y1 - top)) / (W * H), x0, x1, top, y1 };
  });
}

// Controls of the topmost dialog that lie outside what the user can see or
// scroll to: beyond the window, or cut by a box that does not scroll.
function clippedControls(page) {
  return page.evaluate(() => {
    // The topmost open dialog: the one whose overlay stacks highest.
    const z = (d) => Number(getComputedStyle(d.parentElement).zIndex) || 0;
    const dialog = [...document.querySelectorAll('[role="dialog"]')].sort((a, b) => z(a) - z(b)).pop();
    if (!dialog) return ['no dialog open'];
    const out = [];
    const scrolls = (el, axis) => {
      const s = getComputedStyle(el);
      const overflow = axis === 'y' ? s.overflowY : s.overflowX;
      const more = axis === 'y' ? el.scrollHeight > el.clientHeight : el.scrollWidth > el.clientWidth;
      return (overflow === 'auto' || overflow === 'scroll') && more;
    };
    for (const el of dialog.querySelectorAll('button, input, select, textarea, a[href], [role="tab"]')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden') continue;
      if (el.closest('[inert], [aria-hidden="true"]')) continue;
      let reachable = { x: false, y: false };
      let cut = '';
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
        const box = a.getBoundingClientRect();
        for (const axis of ['x', 'y']) {
          const outside = axis === 'x' ? r.left < box.left - 1 || r.right > box.right + 1 : r.top < box.top - 1 || r.bottom > box.bottom + 1;
          if (!outside) continue;
          if (scrolls(a, axis)) reachable[axis] = true;
          else if (!reachable[axis]) cut ||= `${axis} by ${a.className || a.tagName}`;
        }
      }
      const offscreenX = r.left < -1 || r.right > innerWidth + 1;
      const offscreenY = r.top < -1 || r.bottom > innerHeight + 1;
      if (!cut && ((offscreenX && !reachable.x) || (offscreenY && !reachable.y))) cut = 'the window';
      if (cut) out.push(`${(el.getAttribute('aria-label') || el.textContent || el.tagName).trim().slice(0, 40)} (cut ${cut})`);
    }
    return out;
  });
}

async function topDialogCount(page) {
  return page.locator('[role="dialog"]').count();
}

// Opens each dialog in turn and checks its controls; every step leaves no
// dialog open behind it.
async function checkEveryDialog(page, size) {
  const seen = [];
  const check = async (name) => {
    await page.locator('[role="dialog"]').last().waitFor();
    // Entry transitions end before measuring.
    await page.waitForTimeout(450);
    const clipped = await clippedControls(page);
    assert.deepEqual(clipped, [], `${name} at ${size}`);
    // Pictures to look at; a large window under a busy software renderer
    // gets only the first.
    if (size === '1000x620' || seen.length === 0) {
      await page.screenshot({ path: join(tmpdir(), `orvane-dialog-${name}-${size}.png`), timeout: 120000 });
    }
    seen.push(name);
  };
  const closeAll = async () => {
    for (let i = 0; i < 4 && (await topDialogCount(page)) > 0; i++) await page.keyboard.press('Escape');
    await page.locator('[role="dialog"]').first().waitFor({ state: 'detached' });
  };

  await page.keyboard.press('Control+s');
  const settings = page.getByTestId('settings-overlay');
  for (const tab of ['Viewport', 'Controls', 'Remote', 'Extraction']) {
    await settings.getByRole('button', { name: tab, exact: true }).click();
    await check(`settings-${tab.toLowerCase()}`);
  }
  await settings.getByRole('button', { name: 'Remote', exact: true }).click();
  await settings.getByRole('button', { name: 'ADD SOURCE' }).click();
  await check('source-form');
  await closeAll();

  await page.keyboard.press('?');
  await check('keyboard-help');
  await closeAll();

  await emitFromPage(page, 'open_about_modal');
  await check('about');
  await closeAll();

  await page.keyboard.press('Control+u');
  await page.getByTestId('update-check-error').waitFor();
  await check('update');
  await closeAll();

  await page.getByRole('button', { name: 'Open import panel' }).click();
  await check('import-panel');
  await page.getByRole('button', { name: 'Configure Sources' }).click();
  await page.getByRole('button', { name: 'ADD SOURCE' }).click();
  await check('import-panel-source-form');
  await page.getByRole('button', { name: 'Back to the source list' }).click();
  await page.getByRole('button', { name: 'Asset Browser' }).click();
  await page.getByRole('button', { name: /Quick Import/ }).click();
  await page.getByTestId('file-picker').getByLabel('Folder path').waitFor();
  await check('picker');
  await closeAll();

  await page.getByRole('button', { name: 'ORVANE', exact: true }).click();
  await page.getByRole('menuitem', { name: /Quit ORVANE/ }).click();
  await check('quit-confirm');
  await closeAll();
  return seen;
}

test('at 1000×620 the panels start out of the way and the stage keeps at least 60 % of the window', async () => {
  const { page, close } = await openAt(1000, 620);
  try {
    await importCoin(page);
    const stage = await freeStage(page);
    assert.ok(stage.share >= 0.6, `free stage ${JSON.stringify(stage)}`);
    // The panels are a click away.
    await page.getByRole('button', { name: 'Toggle right panel' }).click();
    await page.locator('.asset-list:not(.collapsed)').waitFor();
    // The toolbars' buttons stay in the top bar, clear of the panels' heads.
    const strays = await page.evaluate(() => {
      const bar = document.querySelector('.top-bar').getBoundingClientRect();
      return [...document.querySelectorAll('.top-bar button:not([inert])')]
        .filter((b) => {
          const r = b.getBoundingClientRect();
          return r.width > 0 && (r.top < bar.top - 1 || r.bottom > bar.bottom + 1);
        })
        .map((b) => b.getAttribute('aria-label') || b.textContent.trim());
    });
    assert.deepEqual(strays, []);
    await page.screenshot({ path: join(tmpdir(), 'orvane-layout-1000x620.png') });
  } finally {
    await close();
  }
});

for (const [width, height] of [
  [1000, 620],
  [1920, 1080],
]) {
  test(`no dialog control is clipped at ${width}×${height}`, async () => {
    const { page, close } = await openAt(width, height);
    try {
      await importCoin(page);
      const seen = await checkEveryDialog(page, `${width}x${height}`);
      assert.equal(seen.length, 12);
    } finally {
      await close();
    }
  });
}

// The boxes of the panels over the stage, as the viewer measures them for its
// fit (hidden ones count: they keep their place).
function panelBoxes() {
  const box = (el) => {
    const r = el?.getBoundingClientRect();
    return r ? [r.left, r.top, r.right, r.bottom].map(Math.round) : null;
  };
  return {
    left: box(document.querySelector('.left-panel')?.firstElementChild),
    right: box(document.querySelector('.right-panel')?.firstElementChild),
    bottom: box(document.querySelector('.bottom-overlay')),
  };
}

test('a page that opens on an asset fits it beside the panels from its first frame', async () => {
  const { page, close, server } = await openAt(1400, 900);
  try {
    await importCoin(page);
    await page.waitForFunction(() => window.currentPlayer?.skeleton && !window.currentPlayer.needsFit);
    // The same back end in a fresh page: it opens on coin-pro. The panels'
    // boxes are noted at the first draw into the viewer's canvas.
    const fresh = await page.context().browser().newContext({ viewport: { width: 1400, height: 900 } });
    await fresh.addInitScript(`(() => {
      const boxes = ${panelBoxes};
      for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
        const original = proto.drawElements;
        proto.drawElements = function (...args) {
          if (this.canvas.dataset.kind !== undefined) window.__boxesAtFirstDraw ??= boxes();
          return original.apply(this, args);
        };
      }
    })()`);
    const again = await fresh.newPage();
    await again.goto(server.url);
    await again.waitForFunction(() => window.__boxesAtFirstDraw && window.currentPlayer?.skeleton);
    // The inspector is built after that frame.
    await again.locator('[data-testid="skeleton-inspector"] button').first().waitFor();
    const first = await again.evaluate(() => window.__boxesAtFirstDraw);
    assert.ok(first.left && first.right && first.bottom, `every panel has its place at the first frame: ${JSON.stringify(first)}`);
    assert.deepEqual(first, await again.evaluate(panelBoxes));
    await fresh.close();
  } finally {
    await close();
  }
});
