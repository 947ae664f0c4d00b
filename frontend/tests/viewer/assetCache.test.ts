import { describe, expect, it } from 'vitest';
import { AssetCache, assetCacheKey, atlasTextureBytes } from '../../src/viewer/assetCache';

// Data whose release is recorded in `released`.
function data(name: string, released: string[], textureBytes = 1) {
  return { skeletonData: { name }, atlasPma: false, textureBytes, release: () => released.push(name) };
}

describe('viewer asset cache', () => {
  it('gives the same data back on a second showing and releases nothing meanwhile', () => {
    const released: string[] = [];
    const cache = new AssetCache(2, 100);
    const d = data('a', released);
    expect(cache.put('a', 'a', d)).toBe(true);
    cache.letGo('a');
    expect(cache.take('a')).toBe(d);
    expect(cache.take('missing')).toBeNull();
    expect(released).toEqual([]);
  });

  it.each([
    { bound: 'entry count', maxEntries: 2, maxBytes: 1000, bytes: [10, 10, 10], gone: ['a'] },
    { bound: 'texture bytes', maxEntries: 10, maxBytes: 25, bytes: [10, 10, 10], gone: ['a'] },
    { bound: 'texture bytes, one big asset', maxEntries: 10, maxBytes: 25, bytes: [10, 10, 24], gone: ['a', 'b'] },
  ])('when full by $bound, drops the least recently shown unused entries', ({ maxEntries, maxBytes, bytes, gone }) => {
    const released: string[] = [];
    const cache = new AssetCache(maxEntries, maxBytes);
    ['a', 'b', 'c'].forEach((name, i) => {
      cache.put(name, name, data(name, released, bytes[i]));
      cache.letGo(name);
    });
    expect(released).toEqual(gone);
    expect(cache.assetIds()).toEqual(['a', 'b', 'c'].filter((n) => !gone.includes(n)));
  });

  it('keeps what a player still draws from, and a second showing makes an entry recent', () => {
    const released: string[] = [];
    const cache = new AssetCache(2, 1000);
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

  it('keys by asset, line and files, and sizes atlas pages at four bytes a pixel', () => {
    const asset = { id: 'x', skelFile: { url: '/a.json' }, atlasFile: { url: '/a.atlas' } };
    expect(assetCacheKey(asset, '4.0')).not.toBe(assetCacheKey(asset, '4.1'));
    expect(assetCacheKey(asset, '4.1')).not.toBe(assetCacheKey({ ...asset, skelFile: { url: '/b.json' } }, '4.1'));
    expect(atlasTextureBytes({ pages: [{ width: 1024, height: 256 }, { width: 2, height: 2 }] })).toBe(1024 * 256 * 4 + 16);
  });
});
