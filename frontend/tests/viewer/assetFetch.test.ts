// @ts-expect-error Node's own module; the page's typings leave Node out
import { createServer } from 'node:http';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SpineMetadata } from '../../src/bridge/records';
import { atlasPageNames, requestFiles } from '../../src/viewer/assetFetch';
import { pageNamesBeside } from '../../src/viewer/assetFiles';

describe('atlas page names fetched ahead of the runtime', () => {
  it.each([
    { what: 'one page', text: 'hero.png\nsize: 64, 64\nfilter: Linear, Linear\nhead\n  bounds: 0, 0, 8, 8\n', names: ['hero.png'] },
    {
      what: 'two pages after blank lines, CRLF, trailing blanks trimmed',
      text: '\r\nhero.png  \r\nsize: 64, 64\r\nhead\r\n  bounds: 0, 0, 8, 8\r\n\r\nhero_2.png\r\nsize: 32, 32\r\narm\r\n',
      names: ['hero.png', 'hero_2.png'],
    },
    { what: 'a page that is not a PNG', text: 'hero.webp\nsize: 64, 64\n', names: ['hero.webp'] },
    { what: 'no text', text: '', names: [] },
  ])('$what', ({ text, names }) => {
    expect(atlasPageNames(text)).toEqual(names);
  });
});

describe('page images asked for ahead of the atlas', () => {
  // A real server whose atlas answer waits (a while at most) for the page
  // image to be asked for: an image requested only after the atlas was read
  // shows up after "atlas answered".
  // Node's server, untyped here (see the import).
  let server: any; // eslint-disable-line @typescript-eslint/no-explicit-any
  let seen: string[];
  const realFetch = globalThis.fetch;

  beforeEach(async () => {
    seen = [];
    let imageAsked = () => {};
    const asked = new Promise<void>((resolve) => (imageAsked = resolve));
    server = createServer((req: { url?: string }, res: { end(body?: string): void }) => {
      const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
      seen.push(path);
      if (path.endsWith('hero.png')) imageAsked();
      if (!path.endsWith('.atlas')) return void res.end('not an image');
      void Promise.race([asked, new Promise((r) => setTimeout(r, 1000))]).then(() => {
        seen.push('atlas answered');
        res.end('hero.png\nsize: 2, 2\nhead\n  bounds: 0, 0, 2, 2\n');
      });
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    globalThis.fetch = (url, init) => realFetch(new URL(String(url), base), init);
  });

  afterEach(async () => {
    globalThis.fetch = realFetch;
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  });

  const file = (path: string) => ({ name: path.slice(path.lastIndexOf('/') + 1), path, url: `/spine-assets/${encodeURIComponent(path)}` });

  it.each(['4.1', '3.8'])('%s: the image beside the atlas is asked for once, before the atlas is read', async (line) => {
    const asset = {
      id: 'hero',
      version: line,
      isBinary: false,
      atlasFile: file('/art/hero/hero.atlas'),
      skelFile: file('/art/hero/hero.json'),
      pngFiles: [file('/art/hero/hero.png'), file('/art/hero/extra/other.png'), file('/art/elsewhere.png')],
    } as unknown as SpineMetadata;
    const files = requestFiles(asset, line);
    const pages = await files.pages;
    expect(pages.map((p) => p.name)).toEqual(['hero.png']);
    await files.image(pages[0].url).catch(() => {});
    expect(seen.filter((p) => p.endsWith('hero.png'))).toHaveLength(1);
    expect(seen.indexOf('/spine-assets//art/hero/hero.png')).toBeLessThan(seen.indexOf('atlas answered'));
    // Only images at or below the atlas's folder are guessed.
    expect(seen).not.toContain('/spine-assets//art/elsewhere.png');
  });
});

describe('images found beside an atlas', () => {
  it.each([
    { what: 'same folder and below, POSIX', atlas: '/a/hero.atlas', images: ['/a/hero.png', '/a/sub/x.png', '/b/y.png', '/ab/z.png'], names: ['hero.png', 'sub/x.png'] },
    { what: 'Windows separators', atlas: 'C:\\art\\hero.atlas', images: ['C:\\art\\hero.png', 'C:\\art\\pages\\p2.png'], names: ['hero.png', 'pages/p2.png'] },
    { what: 'an atlas path without a folder', atlas: 'hero.atlas', images: ['hero.png'], names: [] },
  ])('$what', ({ atlas, images, names }) => {
    expect(pageNamesBeside(atlas, images)).toEqual(names);
  });
});
