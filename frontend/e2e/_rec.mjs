import { openApp } from './harness.mjs';
const app = await openApp(); const browser = app.browser;
const page = app.page;

console.log(await page.evaluate(async () => {
  if (typeof VideoEncoder === 'undefined') return 'no VideoEncoder';
  const s = await VideoEncoder.isConfigSupported({ codec: 'vp8', width: 1280, height: 800, bitrate: 8e6, framerate: 30 });
  const c = document.createElement('canvas'); c.width = 1280; c.height = 800;
  const ctx = c.getContext('2d');
  const out = [];
  const enc = new VideoEncoder({ output: (chunk) => out.push([chunk.type, chunk.byteLength, chunk.timestamp]), error: (e) => out.push(String(e)) });
  enc.configure({ codec: 'vp8', width: 1280, height: 800, bitrate: 8e6, framerate: 30 });
  const t0 = performance.now();
  for (let i = 0; i < 40; i++) {
    ctx.fillStyle = `hsl(${i * 10}, 100%, 50%)`; ctx.fillRect(0, 0, 1280, 800);
    const f = new VideoFrame(c, { timestamp: Math.round((i * 1e6) / 30), duration: Math.round(1e6 / 30) });
    enc.encode(f, { keyFrame: i % 60 === 0 });
    f.close();
  }
  await enc.flush();
  return { supported: s.supported, n: out.length, first: out.slice(0, 3), ms: performance.now() - t0 };
}));
await app.close();
