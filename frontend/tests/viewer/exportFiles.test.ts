import { describe, expect, it } from 'vitest';
import { crc32 } from '../../src/viewer/export/zip';
import { sizeBytes } from '../../src/viewer/export/webm';
import { straightTopDown } from '../../src/viewer/export/pixels';
import { frameFileName, loopFrameCount, safeFileName } from '../../src/viewer/export/frames';

describe('stored zip', () => {
  it('computes the standard CRC-32', () => {
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array())).toBe(0);
  });
});

describe('webm element sizes', () => {
  it.each([
    [0, [0x80]],
    [126, [0xfe]],
    [127, [0x40, 0x7f]],
    [300, [0x41, 0x2c]],
    [16383, [0x20, 0x3f, 0xff]],
  ])('%i is written as %o', (size, bytes) => {
    expect([...sizeBytes(size)]).toEqual(bytes);
  });
});

describe('read-back pixels', () => {
  it('turn bottom-up premultiplied rows into top-down straight colour', () => {
    // Two rows of one pixel: the bottom one half-transparent red, the top one clear.
    const shot = { width: 1, height: 2, pixels: new Uint8Array([128, 0, 0, 128, 0, 0, 0, 0]) };
    expect([...straightTopDown(shot)]).toEqual([0, 0, 0, 0, 255, 0, 0, 128]);
  });
});

describe('sequence files', () => {
  it.each([
    [1, 30],
    [1.2666, 38],
    [0.5, 15],
    [0, 1],
  ])('a loop of %f s has %i frames at 30 fps', (duration, frames) => {
    expect(loopFrameCount(duration)).toBe(frames);
  });

  it('numbers frames so that the names sort', () => {
    expect(frameFileName('boy_run', 7, 38)).toBe('boy_run_0007.png');
    expect(frameFileName('boy_run', 12345, 20000)).toBe('boy_run_12345.png');
  });

  it('keeps names that every file system takes', () => {
    expect(safeFileName('boy/json_run: fast?')).toBe('boy_json_run__fast_');
    expect(safeFileName('..hidden')).toBe('hidden');
    expect(safeFileName('')).toBe('export');
  });
});
