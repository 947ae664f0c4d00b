// Where an export frame's CPU goes, step by step, in headless Chromium
// against a real orvane-web at 1280×800: each step repeated on its own
// (pose and draw off screen, read back, send 4 MB to the back end over the
// export frame socket as an export does, or post it over HTTP) with
// the CPU of the browser's processes and threads and of the back end.
// Run: ORVANE_WEB_BIN=<build>/orvane-web node bench/viewer/export-steps.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openApp } from '../../frontend/e2e/harness.mjs';
import { importFolder, lineFolder, show, tag } from '../../frontend/e2e/viewerSteps.mjs';
import { childPids, threadCpuDelta, threadCpuMs, treeCpuMs } from './cpu.mjs';

const N = Number(process.env.BENCH_FRAMES ?? 20);
const LINE = '4.2';
const W = 1280;
const H = 800;

const root = mkdtempSync(join(tmpdir(), 'orvane-bench-steps-'));
const app = await openApp();
const { page, server } = app;
const [browserPid] = childPids(process.pid, 'chromium');
const threads = () => {
  const all = threadCpuMs(browserPid);
  for (const [k, v] of threadCpuMs(server.proc.pid)) all.set(`server/${k.slice(k.indexOf('/') + 1)}`, v);
  return all;
};
const cpu = () => treeCpuMs(browserPid) + treeCpuMs(server.proc.pid);

try {
  await page.getByRole('button', { name: 'Toggle view mode' }).click();
  await importFolder(page, lineFolder(root, LINE));
  await show(page, `boy${tag(LINE)}json`);
  await page.evaluate(
    ([W, H]) => {
      const p = window.currentPlayer;
      p.holdLoop();
      const gl = p.gl;
      const tex = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, W, H, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.bindTexture(gl.TEXTURE_2D, null);
      const fb = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      // Framed as an export frames the animation, with no margin.
      const r = p.loopBounds();
      const view = { x: r.x + r.width / 2, y: r.y + r.height / 2, zoom: Math.max(r.width / W, r.height / H) };
      const pixels = new Uint8Array(W * H * 4);
      const token = sessionStorage.getItem('orvane-token') ?? localStorage.getItem('orvane-token');
      let i = 0;
      window.__step = {
        draw() {
          p.poseAt(0, (i++ % 30) / 30, 1 / 30);
          gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
          p.renderView(view, W, H, null);
          gl.finish();
          gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        },
        finish() {
          gl.finish();
        },
        // 100 ms of nothing: what the page costs while it waits.
        idle() {
          return new Promise((r) => setTimeout(r, 100));
        },
        read() {
          gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
          gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
          gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        },
        drawRead() {
          this.draw();
          this.read();
        },
        // A frame to a file that does not exist, over the frame socket: the
        // back end reads it whole and refuses it.
        async socket() {
          if (!this.ws) {
            this.ws = new WebSocket(`ws://${location.host}/__orvane/export/socket`, ['orvane-frames', `token.${token}`]);
            await new Promise((resolve, reject) => {
              this.ws.onopen = resolve;
              this.ws.onclose = () => reject(new Error('frame socket refused'));
            });
          }
          const answered = new Promise((resolve) => (this.ws.onmessage = resolve));
          this.ws.send('none/0');
          this.ws.send(pixels);
          await answered;
        },
        // The same over HTTP, as frames went before the socket.
        async post() {
          await fetch('/__orvane/export/frame/none/0', { method: 'POST', headers: { 'X-Orvane-Token': token, 'Content-Type': 'application/octet-stream' }, body: pixels });
        },
      };
    },
    [W, H],
  );
  const steps = (process.env.BENCH_STEPS ?? 'finish,draw,read,drawRead,socket,post').split(',');
  if (process.env.BENCH_NO_NETWORK === '1') {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.disable');
  }
  console.log('animations:', await page.evaluate(() => document.getAnimations().map((a) => `${a.animationName ?? a.constructor.name} on ${a.effect?.target?.className ?? a.effect?.target?.tagName}`)));
  for (const step of steps) {
    await page.evaluate((s) => window.__step[s](), step);
    const c0 = cpu();
    const t0 = threads();
    const w0 = Date.now();
    await page.evaluate(
      async ([s, n]) => {
        for (let k = 0; k < n; k++) await window.__step[s]();
      },
      [step, N],
    );
    console.log(`${step}: ${((cpu() - c0) / N).toFixed(1)} ms CPU, ${((Date.now() - w0) / N).toFixed(1)} ms wall per frame`);
    for (const [k, v] of threadCpuDelta(t0, threads(), 6)) console.log(`    ${k}: ${(v / N).toFixed(1)}`);
  }
} finally {
  await app.close();
  rmSync(root, { recursive: true, force: true });
}
