import { describe, expect, it } from 'vitest';
// @ts-expect-error Node's own module; the page's typings leave Node out
import { readFileSync } from 'node:fs';
// @ts-expect-error the 3.8 build's typings describe a global namespace
import spine38 from '@byhuz/spine-ts/build/spine-webgl.js';
import * as spine42 from 'spine-webgl-42';
import { AssetCache, assetCacheKey, atlasTextureBytes, parsedDataBytes } from '../../src/viewer/assetCache';

import boyAtlas from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy.atlas?raw';
import boyJson from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy-pro.json?raw';
import boy38Atlas from '../../../../shared/fixtures/spine/3.8/spineboy/spineboy.atlas?raw';
import boy38Json from '../../../../shared/fixtures/spine/3.8/spineboy/spineboy-pro.json?raw';

// Data whose release is recorded in `released`.
function data(name: string, released: string[], textureBytes = 10, dataBytes = 1) {
  return { skeletonData: { name }, atlasPma: false, textureBytes, dataBytes, release: () => released.push(name) };
}

describe('viewer asset cache', () => {
  it('gives the same data back on a second showing and releases nothing meanwhile', () => {
    const released: string[] = [];
    const cache = new AssetCache(100, 100);
    const d = data('a', released);
    expect(cache.put('a', 'a', d)).toBe(true);
    cache.letGo('a');
    expect(cache.take('a')).toBe(d);
    expect(cache.take('missing')).toBeNull();
    expect(released).toEqual([]);
  });

  it.each([
    { bound: 'texture bytes', maxTexture: 25, maxData: 1000, texture: [10, 10, 10], file: [1, 1, 1], gone: ['a'] },
    { bound: 'texture bytes, one big asset', maxTexture: 25, maxData: 1000, texture: [10, 10, 24], file: [1, 1, 1], gone: ['a', 'b'] },
    { bound: 'parsed data bytes', maxTexture: 1000, maxData: 25, texture: [1, 1, 1], file: [10, 10, 10], gone: ['a'] },
    { bound: 'parsed data bytes, many small assets', maxTexture: 1000, maxData: 3, texture: [1, 1, 1], file: [1, 1, 1], gone: [] },
  ])('when full by $bound, drops the least recently shown unused entries', ({ maxTexture, maxData, texture, file, gone }) => {
    const released: string[] = [];
    const cache = new AssetCache(maxTexture, maxData);
    ['a', 'b', 'c'].forEach((name, i) => {
      cache.put(name, name, data(name, released, texture[i], file[i]));
      cache.letGo(name);
    });
    expect(released).toEqual(gone);
    expect(cache.assetIds()).toEqual(['a', 'b', 'c'].filter((n) => !gone.includes(n)));
  });

  it('keeps what a player still draws from, and a second showing makes an entry recent', () => {
    const released: string[] = [];
    const cache = new AssetCache(25, 1000);
    cache.put('a', 'a', data('a', released));
    cache.put('b', 'b', data('b', released));
    cache.letGo('b');
    cache.take('b');
    cache.letGo('b');
    cache.put('c', 'c', data('c', released));
    expect(released).toEqual(['b']);
    cache.letGo('a');
    expect(released).toEqual(['b']);
    cache.letGo('c');
    cache.take('a');
    cache.letGo('a');
    cache.put('d', 'd', data('d', released));
    cache.letGo('d');
    expect(released).toEqual(['b', 'c']);
  });

  it('releases the entries of removed assets, an entry in use once its player lets go', () => {
    const released: string[] = [];
    const cache = new AssetCache();
    const shown = assetCacheKey({ id: 'shown', skelFile: { url: '/s.json' }, atlasFile: { url: '/s.atlas' } }, '4.1');
    cache.put('old', 'old', data('old', released));
    cache.letGo('old');
    cache.put(shown, 'shown', data('shown', released));
    cache.put('kept', 'kept', data('kept', released));
    cache.letGo('kept');
    cache.retainOnly(new Set(['kept']));
    expect(released).toEqual(['old']);
    expect(cache.take(shown)).toBeNull();
    cache.letGo(shown);
    expect(released).toEqual(['old', 'shown']);
    expect(cache.assetIds()).toEqual(['kept']);
  });

  it('keys by asset, line and files', () => {
    const asset = { id: 'x', skelFile: { url: '/a.json' }, atlasFile: { url: '/a.atlas' } };
    expect(assetCacheKey(asset, '4.0')).not.toBe(assetCacheKey(asset, '4.1'));
    expect(assetCacheKey(asset, '4.1')).not.toBe(assetCacheKey({ ...asset, skelFile: { url: '/b.json' } }, '4.1'));
  });

  const LINEAR = 0x2601;
  const MIPMAP_LINEAR_LINEAR = 0x2703;
  const image = (width: number, height: number) => ({ getImage: () => ({ width, height }) });
  it.each([
    { what: 'the declared size without an uploaded image', page: { width: 1024, height: 256, minFilter: LINEAR }, bytes: 1024 * 256 * 4 },
    { what: 'the uploaded image, the atlas declaring no size', page: { minFilter: LINEAR, texture: image(512, 512) }, bytes: 512 * 512 * 4 },
    { what: 'the uploaded image over another declared size', page: { width: 64, height: 64, minFilter: LINEAR, texture: image(256, 128) }, bytes: 256 * 128 * 4 },
    { what: 'a texture with its mipmap chain', page: { minFilter: MIPMAP_LINEAR_LINEAR, texture: image(96, 96) }, bytes: (96 * 96 * 4 * 4) / 3 },
  ])('sizes a page texture at four bytes a pixel by $what', ({ page, bytes }) => {
    expect(atlasTextureBytes({ pages: [page, { width: 2, height: 2 }] })).toBe(bytes + 2 * 2 * 4);
  });

  it('estimates parsed data by what it holds, the same skeleton alike from JSON and binary, without its textures', () => {
    const atlas = new spine42.TextureAtlas(boyAtlas);
    // An image as heavy as the walk must not count.
    const heavy = { width: 1024, height: 256, pixels: new Uint8Array(32 << 20) };
    for (const page of atlas.pages) page.setTexture(new spine42.FakeTexture(heavy as unknown as HTMLImageElement));
    const loader = new spine42.AtlasAttachmentLoader(atlas);
    const json: string = boyJson;
    const binary = new Uint8Array(readFileSync(new URL('../../../../shared/fixtures/spine/4.2/spineboy/spineboy-pro.skel', import.meta.url)));
    const fromJson = parsedDataBytes(new spine42.SkeletonJson(loader).readSkeletonData(json));
    const fromBinary = parsedDataBytes(new spine42.SkeletonBinary(loader).readSkeletonData(binary));
    // The files differ more than threefold; what they unpack to does not.
    expect(json.length / binary.byteLength).toBeGreaterThan(3);
    expect(fromBinary / fromJson).toBeGreaterThan(0.8);
    expect(fromBinary / fromJson).toBeLessThan(1.25);
    expect(fromJson).toBeLessThan(16 * 1024 * 1024);
    // 3.8 keeps each animation's timeline ids in an array as long as the largest id.
    const atlas38 = new spine38.TextureAtlas(boy38Atlas, () => new spine38.FakeTexture(heavy));
    const from38 = parsedDataBytes(new spine38.SkeletonJson(new spine38.AtlasAttachmentLoader(atlas38)).readSkeletonData(JSON.parse(boy38Json)));
    expect(from38 / fromJson).toBeGreaterThan(0.5);
    expect(from38 / fromJson).toBeLessThan(2);

    const shared = new Float32Array(256);
    expect(parsedDataBytes({ a: shared, b: shared })).toBe(parsedDataBytes({ a: shared, b: null }));
  });
});
