// A page that opens on an asset starts on it before its own code has run:
// its first script (index.html) makes the viewer's canvas with its context,
// asks for the runtime chunk and starts the page-image worker. The viewer
// draws on that very canvas, and no page image is fetched on the page's own
// thread.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { openApp } from './harness.mjs';
import { importFolder, lineFolder, withPngPixels } from './viewerSteps.mjs';

// Notes, for the first draw into a viewer canvas, whether that canvas got
// its context before the page's screen was built.
const WATCH = `(() => {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    const fresh = !this.__hasContext;
    const context = getContext.apply(this, args);
    if (context && fresh) {
      this.__hasContext = true;
      this.__beforeScreen = !document.querySelector('.window-root');
    }
    return context;
  };
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
    const drawElements = proto.drawElements;
    proto.drawElements = function (...args) {
      if (this.canvas.dataset.kind !== undefined)
        window.__firstDraw ??= { kind: this.canvas.dataset.kind, beforeScreen: this.canvas.__beforeScreen === true, canvases: document.querySelectorAll('canvas[data-kind]').length };
      return drawElements.apply(this, args);
    };
  }
})()`;

for (const line of ['4.1', '3.8']) {
  test(`${line}: a page that opens on an asset draws it on the canvas its first script made`, async () => {
    const root = mkdtempSync(join(tmpdir(), 'orvane-start-'));
    const { page, server, close } = await openApp();
    try {
      await page.getByRole('button', { name: 'Toggle view mode' }).click();
      await importFolder(page, lineFolder(root, line));
      await page.waitForFunction(() => window.currentPlayer?.skeleton, null, { timeout: 60000 });
      // The same back end in a fresh page: it opens on the asset just shown.
      const fresh = await page.context().browser().newContext({ viewport: { width: 1280, height: 800 } });
      await fresh.addInitScript(WATCH);
      const again = await fresh.newPage();
      await again.goto(server.url);
      await again.waitForFunction(() => window.__firstDraw && window.currentPlayer?.skeleton, null, { timeout: 60000 });
      const first = await again.evaluate(() => window.__firstDraw);
      assert.deepEqual(first, { kind: line === '3.8' ? '3.8' : '4.x', beforeScreen: true, canvases: 2 });
      const images = await again.evaluate(() => performance.getEntriesByType('resource').filter((e) => /\.png$/i.test(decodeURIComponent(new URL(e.name).pathname))).length);
      assert.equal(images, 0, 'the page fetched a page image on its own thread');
      // And the skeleton is there, in colour.
      await again.waitForTimeout(300);
      const shot = await again.screenshot();
      await withPngPixels(again);
      const coloured = await again.evaluate(async (b64) => {
        const { data } = await window.pngPixels(b64);
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 60) n++;
        return n / (data.length / 4);
      }, shot.toString('base64'));
      assert.ok(coloured > 0.01, `only ${(coloured * 100).toFixed(2)} % of the window is in colour`);
      await fresh.close();
    } finally {
      await close();
      rmSync(root, { recursive: true, force: true });
    }
  });
}
