// The premultiplied verdict over texels read back through a 2D canvas, which
// keeps colour premultiplied in 8 bits and so blurs colour at low alpha.
import { describe, expect, it } from 'vitest';
import { PremultipliedTally } from '../../src/viewer/pageImageCheck';

// A straight texel (c, a) as a 2D canvas stores it and hands it back.
const readBack = (c: number, a: number) => Math.round((Math.round((c * a) / 255) * 255) / a);

function tally(texels: [number, number][]): PremultipliedTally {
  const t = new PremultipliedTally();
  t.add(texels.flatMap(([c, a]) => [readBack(c, a), readBack(Math.floor(c / 2), a), 0, a]));
  return t;
}

describe('PremultipliedTally', () => {
  it('never takes a premultiplied texel for straight, whatever the rounding', () => {
    const all: [number, number][] = [];
    for (let a = 1; a < 255; a++) for (let c = 0; c <= a; c++) all.push([c, a]);
    expect(tally(all).verdict()).toBe(true);
  });

  it('calls an image straight at its first colour above alpha, even at low alpha', () => {
    const premultiplied: [number, number][] = Array.from({ length: 400 }, (_, i) => [i % 100, 100 + (i % 100)]);
    expect(tally([...premultiplied, [200, 10]]).verdict()).toBe(false);
    expect(tally([...premultiplied, [140, 120]]).verdict()).toBe(false);
  });

  it('does not decide from opaque and empty texels alone, nor from a handful', () => {
    expect(tally(Array.from({ length: 1000 }, (_, i): [number, number] => [i % 255, i % 2 ? 255 : 0])).verdict()).toBeNull();
    expect(tally([[10, 20], [30, 40]]).verdict()).toBeNull();
  });
});
