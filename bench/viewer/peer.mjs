// The official Spine web player on a loopback page of its own: the peer the
// side-by-side benchmark holds ORVANE against. Serves the player's script and
// style from this folder's node_modules and the fixture files read-only.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { DIST, barePageHtml } from './bare.mjs';

const HERE = import.meta.dirname;

// The player package of each line; 3.8 has none on npm, so it is measured
// with the 4.1 player on the 4.1 export of the same skeleton.
export const PEER = {
  '3.8': { pkg: 'spine-player-41', export: '4.1' },
  '4.0': { pkg: 'spine-player-40', export: '4.0' },
  '4.1': { pkg: 'spine-player-41', export: '4.1' },
  '4.2': { pkg: 'spine-player-42', export: '4.2' },
};

const TYPES = { '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.atlas': 'text/plain', '.png': 'image/png', '.skel': 'application/octet-stream', '.html': 'text/html' };

// A fixture skeleton of a line: its folder and the JSON and atlas inside.
export function fixtureUrls(line, skeleton) {
  const dir = `/spine/${line}/${skeleton.folder}`;
  return { json: `${dir}/${skeleton.json}`, atlas: `${dir}/${skeleton.atlas}` };
}

function pageHtml(pkg, exportLine, animation, skeleton) {
  const urls = fixtureUrls(exportLine, skeleton);
  const config = { jsonUrl: urls.json, atlasUrl: urls.atlas, animation, premultipliedAlpha: false };
  return `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/player/${pkg}/spine-player.css">
<script src="/player/${pkg}/spine-player.js"></script>
<style>html,body{margin:0;height:100%;background:#111}#player{width:100%;height:100%}</style></head>
<body><div id="player"></div><script>
window.peerPlayer = new spine.SpinePlayer('player', Object.assign(${JSON.stringify(config)}, {
  success: () => { window.peerReady = true; }, error: (_p, msg) => { window.peerError = msg; } }));
</script></body></html>`;
}

const query = (params) => new URLSearchParams(params).toString();

// Resolves with { origin, pageUrl(line, animation, skeleton), bareUrl(line,
// animation, skeleton, camera), close() }.
export async function startPeerServer(spineRoot) {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    try {
      let body;
      let file = '';
      const skeleton = JSON.parse(url.searchParams.get('skeleton') ?? 'null');
      const animation = url.searchParams.get('animation') ?? 'run';
      const line = url.searchParams.get('line') ?? '4.1';
      if (url.pathname === '/peer') {
        body = pageHtml(PEER[line].pkg, PEER[line].export, animation, skeleton);
        file = 'page.html';
      } else if (url.pathname === '/bare') {
        const urls = fixtureUrls(line, skeleton);
        body = barePageHtml({ line, skeleton: urls.json, atlas: urls.atlas, animation, camera: JSON.parse(url.searchParams.get('camera') ?? 'null') });
        file = 'page.html';
      } else if (url.pathname.startsWith('/orvane/')) {
        const rel = normalize(decodeURIComponent(url.pathname.slice('/orvane/'.length)));
        if (rel.startsWith('..')) throw new Error('not found');
        file = join(DIST, rel);
        body = await readFile(file);
      } else if (url.pathname.startsWith('/player/')) {
        const [, , pkg, name] = url.pathname.split('/');
        if (!Object.values(PEER).some((p) => p.pkg === pkg) || !/^spine-player\.(js|css)$/.test(name)) throw new Error('not found');
        const dir = name.endsWith('.css') ? 'dist' : 'dist/iife';
        file = join(HERE, 'node_modules', pkg, dir, name);
        body = await readFile(file);
      } else if (url.pathname.startsWith('/spine/')) {
        const rel = normalize(decodeURIComponent(url.pathname.slice('/spine/'.length)));
        if (rel.startsWith('..')) throw new Error('not found');
        file = join(spineRoot, rel);
        body = await readFile(file);
      } else throw new Error('not found');
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    pageUrl: (line, animation, skeleton) => `${origin}/peer?${query({ line, animation, skeleton: JSON.stringify(skeleton) })}`,
    bareUrl: (line, animation, skeleton, camera = null) => `${origin}/bare?${query({ line, animation, skeleton: JSON.stringify(skeleton), camera: JSON.stringify(camera) })}`,
    close: () => new Promise((r) => server.close(r)),
  };
}
