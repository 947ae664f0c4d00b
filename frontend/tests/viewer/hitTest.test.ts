import { describe, expect, it } from 'vitest';
import { isPointInPoly, ndcToWorld, pageToNdc, slotsAt } from '../../src/viewer/hitTest';

// An L shape: concave, so a naive bounding-box test would fail at (3, 3).
const L = [0, 0, 4, 0, 4, 1, 1, 1, 1, 4, 0, 4];

describe('hit test', () => {
  it.each([
    [0.5, 0.5, true],
    [3, 0.5, true],
    [0.5, 3, true],
    [3, 3, false],
    [-1, 2, false],
    [5, 0.5, false],
  ])('point (%d, %d) in the L: %s', (x, y, inside) => {
    expect(isPointInPoly(x, y, L)).toBe(inside);
  });

  it('maps page points through the canvas rectangle and an inverse projection', () => {
    const rect = { left: 100, top: 50, width: 200, height: 100 };
    expect(pageToNdc(200, 100, rect)).toEqual({ x: 0, y: 0 });
    expect(pageToNdc(100, 50, rect)).toEqual({ x: -1, y: 1 });
    // Inverse of an orthographic view of 400 × 200 world units centred on (10, 20).
    const m = new Float32Array(16);
    m[0] = 200;
    m[5] = 100;
    m[12] = 10;
    m[13] = 20;
    m[15] = 1;
    expect(ndcToWorld(-1, 1, m)).toEqual({ x: -190, y: 120 });
  });

  it('answers the topmost hit first and skips slots without an outline', () => {
    const square = (x: number) => [x, 0, x + 2, 0, x + 2, 2, x, 2];
    const order = [
      { name: 'back', poly: square(0) },
      { name: 'hidden', poly: null },
      { name: 'front', poly: square(1) },
    ];
    const outline = (s: (typeof order)[number]) => s.poly;
    expect(slotsAt(order, 1.5, 1, outline, false).map((s) => s.name)).toEqual(['front']);
    expect(slotsAt(order, 1.5, 1, outline, true).map((s) => s.name)).toEqual(['front', 'back']);
    expect(slotsAt(order, 0.5, 1, outline, false).map((s) => s.name)).toEqual(['back']);
    expect(slotsAt(order, 9, 9, outline, false)).toEqual([]);
  });
});
