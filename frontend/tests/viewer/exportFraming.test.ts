import { describe, expect, it } from 'vitest';
import { clipFrames, exportFileName, formatById, planFrame } from '../../src/viewer/export/framing';

describe('export framing', () => {
  const rect = { x: -100, y: 0, width: 201, height: 301 };

  it('sizes the rectangle by scale with a margin, even where the codec asks', () => {
    expect(planFrame(rect, 10, { by: 'scale', scale: 1 }, 1, false)).toEqual({ view: { x: 0.5, y: 150.5, zoom: 1 }, width: 221, height: 321 });
    const even = planFrame(rect, 10, { by: 'scale', scale: 2 }, 1, true);
    expect(even).toMatchObject({ width: 422, height: 622, view: { zoom: 0.5 } });
  });

  it('sizes by width (the height following the shape) or fits into width × height; a camera scale counts screen pixels', () => {
    expect(planFrame({ x: 0, y: 0, width: 400, height: 200 }, 0, { by: 'size', width: 200, height: null }, 1, false)).toMatchObject({ width: 200, height: 100, view: { zoom: 2 } });
    expect(planFrame({ x: 0, y: 0, width: 400, height: 200 }, 10, { by: 'size', width: 220, height: 220 }, 1, false)).toEqual({ width: 220, height: 220, view: { x: 200, y: 100, zoom: 2 } });
    expect(planFrame({ x: 0, y: 0, width: 400, height: 200 }, 0, { by: 'scale', scale: 1 }, 2, false)).toMatchObject({ width: 200, height: 100 });
  });

  it('refuses what cannot be made, saying why', () => {
    expect(planFrame(rect, 0, { by: 'scale', scale: 100 }, 1, false)).toMatch(/too large/);
    expect(planFrame(rect, 50, { by: 'size', width: 80, height: null }, 1, false)).toMatch(/twice the margin/);
    expect(planFrame({ x: 0, y: 0, width: 0, height: 0 }, 0, { by: 'scale', scale: 1 }, 1, false)).toMatch(/nothing/);
  });
});

describe('export frames and names', () => {
  it('covers [0, duration) once per loop: the seam is never a frame of its own', () => {
    expect(clipFrames(0.6667, 30)).toBe(20);
    expect(clipFrames(2 / 3, 30)).toBe(20);
    expect(clipFrames(1.267, 30)).toBe(38);
    expect(clipFrames(1.3, 30)).toBe(39);
    expect(clipFrames(1, 30, 3)).toBe(90);
    expect(clipFrames(0, 30)).toBe(1);
  });

  it('names files by the pattern, made safe for every file system', () => {
    expect(exportFileName('{asset}_{animation}', { asset: 'boy', animation: 'run' }, formatById('gif'))).toBe('boy_run.gif');
    expect(exportFileName('', { asset: 'boy', animation: 'a/b: c' }, formatById('mp4'))).toBe('boy_a_b__c.mp4');
    expect(exportFileName('{animation}', { asset: 'boy', animation: 'walk' }, formatById('png-sequence'))).toBe('walk');
    expect(exportFileName('{asset}', { asset: '..\u0007x', animation: 'walk' }, formatById('apng'))).toBe('_x.png');
  });
});
