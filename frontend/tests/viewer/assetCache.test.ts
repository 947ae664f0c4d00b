import { describe, expect, it } from 'vitest';
import { AssetCache, PARSED_DATA_FACTOR, assetCacheKey, atlasTextureBytes, fileBytes } from '../../src/viewer/assetCache';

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
    { bound: 'parsed data bytes', maxTexture: 1000, maxData: 25 * PARSED_DATA_FACTOR, texture: [1, 1, 1], file: [10, 10, 10], gone: ['a'] },
    { bound: 'parsed data bytes, many small assets', maxTexture: 1000, maxData: 3 * PARSED_DATA_FACTOR, texture: [1, 1, 1], file: [1, 1, 1], gone: [] },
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
    expect(fileBytes('{"a":1}')).toBe(7);
    expect(fileBytes(new Uint8Array(5))).toBe(5);
  });

  const LINEAR = 0x2601;
  const MIPMAP_LINEAR_LINEAR = 0x2703;
  const image = (width: number, height: number) => ({ getImage: () => ({ width, height }) });
  it.each([
    { what: 'the declared size without an uploaded image', page: { width: 1024, height: 256, minFilter: LINEAR }, bytes: 1024 * 256 * 4 * 2 },
    { what: 'the uploaded image, the atlas declaring no size', page: { minFilter: LINEAR, texture: image(512, 512) }, bytes: 512 * 512 * 4 * 2 },
    { what: 'the uploaded image over another declared size', page: { width: 64, height: 64, minFilter: LINEAR, texture: image(256, 128) }, bytes: 256 * 128 * 4 * 2 },
    { what: 'a texture with its mipmap chain', page: { minFilter: MIPMAP_LINEAR_LINEAR, texture: image(96, 96) }, bytes: 96 * 96 * 4 + (96 * 96 * 4 * 4) / 3 },
  ])('sizes a page at four bytes a pixel, decoded and on the GPU, by $what', ({ page, bytes }) => {
    expect(atlasTextureBytes({ pages: [page, { width: 2, height: 2 }] })).toBe(bytes + 2 * 2 * 4 * 2);
  });
});
