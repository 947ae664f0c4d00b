// A plain page that draws a skeleton the way each runtime line's own API does
// (its atlas loader with the atlas's filters, its renderer, an opaque canvas),
// served from loopback with the runtime modules straight from node_modules.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { ROOT } from './harness.mjs';

const MODULES = join(ROOT, 'frontend/node_modules');
const TYPES = { '.js': 'text/javascript', '.html': 'text/html', '.json': 'application/json', '.png': 'image/png' };

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8">
<script type="importmap">
{ "imports": { "@esotericsoftware/spine-core": "/nm/@esotericsoftware/spine-core/dist/index.js" },
  "scopes": { "/nm/spine-webgl-41/": { "@esotericsoftware/spine-core": "/nm/spine-webgl-41/node_modules/@esotericsoftware/spine-core/dist/index.js" },
              "/nm/spine-webgl-42/": { "@esotericsoftware/spine-core": "/nm/spine-webgl-42/node_modules/@esotericsoftware/spine-core/dist/index.js" } } }
</script>
<style>html, body { margin: 0; overflow: hidden; } canvas { position: fixed; left: 0; top: 0; }</style>
</head><body><canvas id="c"></canvas>
<script type="module">
const runtimes = {
  '3.8': async () => (await import('/nm/@byhuz/spine-ts/build/spine-webgl.js')).default,
  '4.0': () => import('/nm/spine-webgl-40/dist/index.js'),
  '4.1': () => import('/nm/spine-webgl-41/dist/index.js'),
  '4.2': () => import('/nm/spine-webgl-42/dist/index.js'),
};
const ready = (am) => new Promise((resolve, reject) => {
  const wait = () => {
    if (am.hasErrors && am.hasErrors()) return reject(new Error(JSON.stringify(am.getErrors())));
    if (am.isLoadingComplete()) return resolve();
    requestAnimationFrame(wait);
  };
  wait();
});
// Draws the setup pose of { line, skel, atlas, binary, pma } with camera
// { x, y, zoom } (world units per pixel) on a width × height opaque canvas
// cleared to rgb (0..255).
window.drawReference = async ({ line, skel, atlas, binary, pma, camera, width, height, rgb }) => {
  const spine = await runtimes[line]();
  const canvas = document.getElementById('c');
  canvas.width = width;
  canvas.height = height;
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  const attrs = { alpha: false, antialias: true, preserveDrawingBuffer: true };
  const clear = (gl) => {
    gl.clearColor(rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
  };
  if (line === '3.8') {
    const webgl = spine.webgl;
    const gl = canvas.getContext('webgl', attrs);
    const am = new webgl.AssetManager(gl);
    am.loadText(atlas);
    am.loadBinary(skel);
    await ready(am);
    const text = am.get(atlas);
    const folder = atlas.slice(0, atlas.lastIndexOf('/') + 1);
    const pages = text.split(/\\r?\\n/).map((l) => l.trim()).filter((l) => /\\.png$/i.test(l));
    for (const p of pages) am.loadTexture(folder + p);
    await ready(am);
    const textureAtlas = new spine.TextureAtlas(text, (name) => am.get(folder + name));
    const loader = new spine.AtlasAttachmentLoader(textureAtlas);
    const bytes = am.get(skel);
    const data = binary
      ? new spine.SkeletonBinary(loader).readSkeletonData(bytes)
      : new spine.SkeletonJson(loader).readSkeletonData(new TextDecoder().decode(bytes));
    const skeleton = new spine.Skeleton(data);
    skeleton.setToSetupPose();
    skeleton.updateWorldTransform();
    const mvp = new webgl.Matrix4();
    const w = width * camera.zoom;
    const h = height * camera.zoom;
    mvp.ortho2d(camera.x - w / 2, camera.y - h / 2, w, h);
    gl.viewport(0, 0, width, height);
    clear(gl);
    const shader = webgl.Shader.newTwoColoredTextured(gl);
    const batcher = new webgl.PolygonBatcher(gl);
    const renderer = new webgl.SkeletonRenderer(gl);
    shader.bind();
    shader.setUniformi(webgl.Shader.SAMPLER, 0);
    shader.setUniform4x4f(webgl.Shader.MVP_MATRIX, mvp.values);
    batcher.begin(shader);
    renderer.premultipliedAlpha = pma;
    renderer.draw(batcher, skeleton);
    batcher.end();
    shader.unbind();
    return;
  }
  const context = new spine.ManagedWebGLRenderingContext(canvas, attrs);
  const am = new spine.AssetManager(context);
  am.loadTextureAtlas(atlas);
  if (binary) am.loadBinary(skel);
  else am.loadJson(skel);
  await ready(am);
  const loader = new spine.AtlasAttachmentLoader(am.get(atlas));
  const data = binary ? new spine.SkeletonBinary(loader).readSkeletonData(am.get(skel)) : new spine.SkeletonJson(loader).readSkeletonData(am.get(skel));
  const skeleton = new spine.Skeleton(data);
  skeleton.setToSetupPose();
  // 4.2 asks how physics should move; the setup pose must not move.
  skeleton.updateWorldTransform(spine.Physics ? spine.Physics.pose : undefined);
  const renderer = new spine.SceneRenderer(canvas, context);
  const gl = context.gl;
  gl.viewport(0, 0, width, height);
  Object.assign(renderer.camera.position, { x: camera.x, y: camera.y });
  renderer.camera.zoom = camera.zoom;
  renderer.camera.viewportWidth = width;
  renderer.camera.viewportHeight = height;
  renderer.camera.update();
  clear(gl);
  renderer.begin();
  renderer.drawSkeleton(skeleton, pma);
  renderer.end();
};
window.referenceReady = true;
</script></body></html>`;

// Serves the page at /, node_modules under /nm/ and `files` under /fx/.
// Module paths without an extension get ".js", and folders their index.js, as
// the runtimes' builds expect.
export async function startReferenceServer(files) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = null;
    if (path === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      return res.end(PAGE);
    }
    if (path.startsWith('/nm/')) file = join(MODULES, normalize(path.slice(4)));
    else if (path.startsWith('/fx/')) file = join(files, normalize(path.slice(4)));
    if (file && !existsSync(file) && existsSync(file + '.js')) file += '.js';
    // `from "./"` names the folder's index module.
    if (file && existsSync(file) && statSync(file).isDirectory() && existsSync(join(file, 'index.js'))) file = join(file, 'index.js');
    if (!file || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}
