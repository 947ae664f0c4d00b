// The bare runtime loop: a page that does nothing but draw one skeleton with
// the very runtime chunk ORVANE's page loads (from frontend/dist), every
// frame, with the same context attributes and, when given, the same camera.
// It is the floor the viewer's frame cost is held against.
import { readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const DIST = resolve(import.meta.dirname, '../../frontend/dist');

// The built runtime chunk of a line ("spine41-<hash>.js"), as a URL path under /orvane/.
export function runtimeChunk(line) {
  const prefix = `spine${line.replace('.', '')}-`;
  const name = readdirSync(join(DIST, 'assets')).find((f) => f.startsWith(prefix) && f.endsWith('.js'));
  if (!name) throw new Error(`no runtime chunk for ${line} in ${DIST}/assets (build the page first)`);
  return `/orvane/assets/${name}`;
}

// `skeleton` and `atlas` are URL paths the page fetches; `camera` is
// { x, y, zoom } (world units per buffer pixel) or null to fit the skeleton.
export function barePageHtml({ line, skeleton, atlas, animation, camera }) {
  const config = { line, chunk: runtimeChunk(line), skeleton, atlas, animation, camera };
  return `<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;height:100%;background:#111;overflow:hidden}canvas{display:block;width:100%;height:100%}</style></head>
<body><canvas id="c"></canvas><script type="module">
const config = ${JSON.stringify(config)};
const mod = await import(config.chunk);
const spine = config.line === '3.8' ? mod.default : mod;
const canvas = document.getElementById('c');
const attrs = { alpha: true, antialias: true, depth: false, stencil: false, preserveDrawingBuffer: false, premultipliedAlpha: true };
const old = config.line === '3.8';
let gl, am, draw, project;
if (old) {
  gl = canvas.getContext('webgl', attrs);
  const w = spine.webgl;
  am = new w.AssetManager(gl);
  const shader = w.Shader.newTwoColoredTextured(gl);
  const batcher = new w.PolygonBatcher(gl);
  const renderer = new w.SkeletonRenderer(gl);
  const mvp = new w.Matrix4();
  project = (x, y, zoom, bw, bh) => { const h = bh * zoom, wd = h * (bw / bh); mvp.ortho2d(x - wd / 2, y - h / 2, wd, h); gl.viewport(0, 0, bw, bh); };
  draw = (skeleton, pma) => {
    shader.bind();
    shader.setUniformi(w.Shader.SAMPLER, 0);
    shader.setUniform4x4f(w.Shader.MVP_MATRIX, mvp.values);
    batcher.begin(shader);
    renderer.premultipliedAlpha = pma;
    renderer.draw(batcher, skeleton);
    batcher.end();
    shader.unbind();
  };
} else {
  const context = new spine.ManagedWebGLRenderingContext(canvas, attrs);
  gl = context.gl;
  am = new spine.AssetManager(context);
  const renderer = new spine.SceneRenderer(canvas, context);
  project = (x, y, zoom, bw, bh) => {
    gl.viewport(0, 0, bw, bh);
    const c = renderer.camera;
    c.position.x = x; c.position.y = y; c.zoom = zoom; c.viewportWidth = bw; c.viewportHeight = bh;
    c.update();
  };
  draw = (skeleton, pma) => { renderer.begin(); renderer.drawSkeleton(skeleton, pma); renderer.end(); };
}
am.loadText(config.skeleton);
am.loadTextureAtlas(config.atlas);
await new Promise((resolve, reject) => {
  const poll = () => (am.hasErrors() ? reject(new Error(JSON.stringify(am.getErrors()))) : am.isLoadingComplete() ? resolve() : requestAnimationFrame(poll));
  poll();
});
const atlas = am.get(config.atlas);
const data = new spine.SkeletonJson(new spine.AtlasAttachmentLoader(atlas)).readSkeletonData(am.get(config.skeleton));
const skeleton = new spine.Skeleton(data);
const state = new spine.AnimationState(new spine.AnimationStateData(data));
state.setAnimation(0, config.animation, true);
const physics = spine.Physics;
const pma = atlas.pages.some((p) => p.pma);
const world = () => (physics ? skeleton.updateWorldTransform(physics.update) : skeleton.updateWorldTransform());
skeleton.setToSetupPose();
world();
let cam = config.camera;
if (!cam) {
  const offset = new spine.Vector2(), size = new spine.Vector2();
  skeleton.getBounds(offset, size, []);
  const bw = Math.floor(canvas.clientWidth * devicePixelRatio), bh = Math.floor(canvas.clientHeight * devicePixelRatio);
  cam = { x: offset.x + size.x / 2, y: offset.y + size.y / 2, zoom: Math.max(size.x / bw, size.y / bh) * 1.2 };
}
let last = performance.now();
const frame = () => {
  const bw = Math.floor(canvas.clientWidth * devicePixelRatio), bh = Math.floor(canvas.clientHeight * devicePixelRatio);
  if (canvas.width !== bw || canvas.height !== bh) { canvas.width = bw; canvas.height = bh; }
  const now = performance.now();
  const dt = Math.min(0.1, (now - last) / 1000);
  last = now;
  state.update(dt);
  if (physics) skeleton.update(dt);
  state.apply(skeleton);
  world();
  project(cam.x, cam.y, cam.zoom, bw, bh);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  draw(skeleton, pma);
  requestAnimationFrame(frame);
};
window.bareReady = true;
frame();
</script></body></html>`;
}
