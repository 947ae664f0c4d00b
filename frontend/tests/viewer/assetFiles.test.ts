import { describe, expect, it } from 'vitest';
import {
  atlasDeclaresPma,
  atlasExpectedSize,
  fallbackPageUrl,
  fileLabel,
  findPagePath,
  pageImageLines,
  patchSkeletonJson,
  segmentedAssetUrl,
} from '../../src/viewer/assetFiles';
import { extendRegionLookup } from '../../src/viewer/SpinePlayer38';
import { hueToRgb } from '../../src/viewer/playerBase';

describe('atlas text', () => {
  const atlas = '\r\nHero.PNG\r\nsize: 512,256\r\nfilter: Linear,Linear\r\nhead\n  rotate: false\n\nsecond.png \npma: true\n';

  it('finds page images in any letter case and line ending', () => {
    expect(pageImageLines(atlas)).toEqual(['Hero.PNG', 'second.png']);
    expect(pageImageLines('hero.webp\nsize: 2,2\n')).toEqual([]);
  });

  it('reads the first size entry and the PMA marker', () => {
    expect(atlasExpectedSize(atlas)).toEqual({ width: 512, height: 256 });
    expect(atlasExpectedSize('no size here')).toEqual({ width: 0, height: 0 });
    expect(atlasDeclaresPma(atlas)).toBe(true);
    expect(atlasDeclaresPma('pma:true')).toBe(true);
    expect(atlasDeclaresPma('pma: false')).toBe(false);
  });

  it('falls back to the atlas URL with ".atlas" turned into ".png"', () => {
    expect(fallbackPageUrl('/spine-assets/%2Fart%2Fhero.atlas')).toBe('/spine-assets/%2Fart%2Fhero.png');
  });

  it('finds a page by the case-blind tail of its name, first loaded first', () => {
    const loaded = ['/spine-assets//a/skel.json', '/spine-assets//a/hero.png', '/spine-assets//b/HERO.png'];
    expect(findPagePath('Hero.PNG', loaded)).toBe('/spine-assets//a/hero.png');
    expect(findPagePath('sub/HERO.PNG', loaded.slice(2))).toBe('/spine-assets//b/HERO.png');
    expect(findPagePath('villain.png', loaded)).toBeNull();
  });
});

describe('asset URLs', () => {
  it.each([
    ['/spine-assets/%2Fart%2Fhero%2Fhero.atlas', '/spine-assets//art/hero/hero.atlas'],
    ['/spine-assets/%2Fart%2Fa%23b%2Fwhat%3F.skel', '/spine-assets//art/a%23b/what%3F.skel'],
    ['/spine-assets/%2Fart%2F100%25%20done%2Fx.atlas', '/spine-assets//art/100%25%20done/x.atlas'],
    ['/spine-assets/C:%2FArt%2Fhero.json', '/spine-assets/C%3A/Art/hero.json'],
  ])('%s keeps folders as folders: %s', (url, expected) => {
    expect(segmentedAssetUrl(url)).toBe(expected);
  });

  it('names the file of a URL for log lines', () => {
    expect(fileLabel('/spine-assets/%2Fart%2Fhero.atlas')).toBe('/art/hero.atlas');
    expect(fileLabel('/spine-assets//art/a%23b/x.png')).toBe('/art/a#b/x.png');
  });
});

describe('3.8 data fixes', () => {
  it('patches 3.7 versions and strips image folders', () => {
    const doc = { skeleton: { spine: '3.7.94', images: './images/' } };
    expect(patchSkeletonJson(doc)).toEqual([
      '[Spine Player] Patching version 3.7.94 -> 3.8.99',
      '[Spine Player] Stripping image path: "./images/" -> ""',
    ]);
    expect(doc.skeleton).toEqual({ spine: '3.8.99', images: '' });
    const current = { skeleton: { spine: '3.8.55', images: '' } };
    expect(patchSkeletonJson(current)).toEqual([]);
    expect(patchSkeletonJson({ skeleton: 'odd' })).toEqual([]);
    expect(patchSkeletonJson(null)).toEqual([]);
  });

  it('finds a region whose name carries blanks by its trimmed name', () => {
    const regions: Record<string, string> = { head: 'HEAD' };
    const atlas = { findRegion: (name: string) => regions[name] ?? null };
    extendRegionLookup(atlas);
    expect(atlas.findRegion('head ')).toBe('HEAD');
    expect(atlas.findRegion(' head')).toBe('HEAD');
    expect(atlas.findRegion('arm ')).toBeNull();
    expect(atlas.findRegion('')).toBeNull();
  });
});

describe('highlight colour', () => {
  it.each([
    [0, [1, 0, 0]],
    [120, [0, 1, 0]],
    [240, [0, 0, 1]],
    [60, [1, 1, 0]],
    [360, [1, 0, 0]],
  ])('hue %d', (hue, rgb) => {
    expect(hueToRgb(hue)).toEqual(rgb);
  });
});
