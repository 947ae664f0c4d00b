import { describe, expect, it } from 'vitest';
import {
  bufferSizeFor,
  centreCamera,
  dragCamera,
  fitCamera38,
  fitCamera4x,
  frameDelta,
  isUnset,
  shouldRestoreCamera,
  viewRect,
  wheelZoom,
  wheelZoomAt,
  pointerOffset,
} from '../../src/viewer/camera';

const bounds = { x: -100, y: 0, width: 200, height: 400 };

describe('camera arithmetic', () => {
  it('zooms by 5 % per wheel step without bounds', () => {
    expect(wheelZoom(1, 120)).toBeCloseTo(1.05);
    expect(wheelZoom(1, -120)).toBeCloseTo(0.95);
    expect(wheelZoom(1, 0)).toBeCloseTo(0.95);
    let z = 1;
    for (let i = 0; i < 20; i++) z = wheelZoom(z, -1);
    expect(z).toBeCloseTo(0.3585, 3);
  });

  it.each([
    ['towards the user, off centre', { x: 10, y: -5, zoom: 2 }, 120, 300, -80],
    ['away from the user, off centre', { x: 10, y: -5, zoom: 2 }, -120, -250, 40],
    ['at the centre', { x: 3, y: 4, zoom: 0.5 }, 120, 0, 0],
  ])('keeps the world point under the pointer while zooming %s', (_, pose, delta, dx, dy) => {
    const under = (p: { x: number; y: number; zoom: number }) => [p.x + dx * p.zoom, p.y + dy * p.zoom];
    const next = wheelZoomAt(pose, delta, dx, dy);
    expect(next.zoom).toBeCloseTo(wheelZoom(pose.zoom, delta));
    expect(under(next)[0]).toBeCloseTo(under(pose)[0]);
    expect(under(next)[1]).toBeCloseTo(under(pose)[1]);
  });

  it('measures the pointer from the buffer centre, y up, in buffer pixels', () => {
    const rect = { left: 100, top: 50, width: 400, height: 200 };
    // A buffer at twice the displayed size (device pixel ratio 2).
    expect(pointerOffset(300, 150, rect, 800, 400)).toEqual({ dx: 0, dy: 0 });
    expect(pointerOffset(100, 50, rect, 800, 400)).toEqual({ dx: -400, dy: 200 });
    expect(pointerOffset(500, 250, rect, 800, 400)).toEqual({ dx: 400, dy: -200 });
  });

  it('moves the picture with the pointer at 1.25 × zoom', () => {
    expect(dragCamera({ x: 0, y: 0, zoom: 2 }, 10, 0)).toEqual({ x: -25, y: 0, zoom: 2 });
    expect(dragCamera({ x: 0, y: 0, zoom: 2 }, 0, 10)).toEqual({ x: 0, y: 25, zoom: 2 });
  });

  it.each([
    [{ camX: 0, camY: 40, zoom: 1 }, false],
    [{ camX: 0, camY: 0, zoom: 1 }, false],
    [{ camX: -3, camY: 0, zoom: 1 }, true],
    [{ camX: 0, camY: 0, zoom: 0.8 }, true],
    [null, false],
  ])('restores %o: %s', (saved, expected) => {
    expect(shouldRestoreCamera(saved)).toBe(expected);
  });

  it('fits the bounds centre with a 1.2 margin against the buffer (3.8)', () => {
    expect(fitCamera38(bounds, 1000, 500)).toEqual({ x: 0, y: 200, zoom: 0.96 });
    // A zero buffer counts as 1 pixel; a degenerate fit falls back to zoom 1.
    expect(fitCamera38(bounds, 0, 0).zoom).toBeCloseTo(480);
    expect(fitCamera38({ x: 5, y: 5, width: 0, height: 0 }, 800, 600)).toEqual({ x: 5, y: 5, zoom: 1 });
  });

  it('fits 4.x in page pixels, so at pixel ratio 2 the skeleton is half the size of a centred one', () => {
    const buffer = bufferSizeFor(500, 250, 2);
    const fit = fitCamera4x(bounds, 500, 250);
    const centred = centreCamera(bounds, buffer.width, buffer.height);
    expect(fit.zoom / centred.zoom).toBeCloseTo(2);
  });

  it('treats only an exact (0, 0) centre as unset', () => {
    expect(isUnset({ x: 0, y: 0 })).toBe(true);
    expect(isUnset({ x: 0, y: 1e-9 })).toBe(false);
    // Bounds centred on the origin fit to (0, 0): the camera stays unset.
    expect(isUnset(fitCamera38({ x: -50, y: -50, width: 100, height: 100 }, 400, 400))).toBe(true);
  });

  it('shows zoom × w by zoom × h world units around the centre', () => {
    expect(viewRect({ x: 10, y: 20, zoom: 2 }, 300, 100)).toEqual({ x: -290, y: -80, width: 600, height: 200 });
  });

  it('sizes the buffer by the pixel ratio, rounding down', () => {
    expect(bufferSizeFor(301, 200, 1.5)).toEqual({ width: 451, height: 300 });
    expect(bufferSizeFor(301, 200, undefined)).toEqual({ width: 301, height: 200 });
    expect(bufferSizeFor(0, 0, 2)).toEqual({ width: 0, height: 0 });
  });

  it('caps the time step at 0.1 s', () => {
    expect(frameDelta(1016, 1000)).toBeCloseTo(0.016);
    expect(frameDelta(60_000, 1000)).toBe(0.1);
  });
});
