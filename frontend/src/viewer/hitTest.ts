// Which slot lies under a point of the page: page point → normalised device
// coordinates → world, then polygon tests from the topmost slot down.

export interface RectLike {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function pageToNdc(x: number, y: number, rect: RectLike): { x: number; y: number } {
  return {
    x: ((x - rect.left) / rect.width) * 2 - 1,
    y: (1 - (y - rect.top) / rect.height) * 2 - 1,
  };
}

// m is the inverse view-projection, column-major.
export function ndcToWorld(nx: number, ny: number, m: ArrayLike<number>): { x: number; y: number } {
  return {
    x: nx * m[0] + ny * m[4] + m[12],
    y: nx * m[1] + ny * m[5] + m[13],
  };
}

// Even-odd crossing test over a flat list of x, y pairs.
export function isPointInPoly(x: number, y: number, poly: ArrayLike<number>): boolean {
  let inside = false;
  const n = Math.floor(poly.length / 2);
  for (let i = 0, j = n - 1; i < n; j = i++) {
    const xi = poly[i * 2];
    const yi = poly[i * 2 + 1];
    const xj = poly[j * 2];
    const yj = poly[j * 2 + 1];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Walks the draw order from the top. `outline` gives the slot's world polygon
// or null for slots that cannot be hit (no attachment, invisible, other kinds).
export function slotsAt<S>(drawOrder: readonly S[], x: number, y: number, outline: (slot: S) => ArrayLike<number> | null, all: boolean): S[] {
  const hits: S[] = [];
  for (let i = drawOrder.length - 1; i >= 0; i--) {
    const slot = drawOrder[i];
    const poly = outline(slot);
    if (!poly || poly.length < 6) continue;
    if (isPointInPoly(x, y, poly)) {
      hits.push(slot);
      if (!all) break;
    }
  }
  return hits;
}
