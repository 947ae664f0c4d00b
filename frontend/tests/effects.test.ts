import { describe, expect, it } from 'vitest';
import { backdropFilter, parseOpacity, windowColor } from '../src/viewer/effects';
import { hexToRgba } from '../src/shell/stores';
import { resizedHeight } from '../src/shell/bottomPanel';

describe('background colour', () => {
  it.each([
    ['#080708', 100, 'rgba(8, 7, 8, 1)'],
    ['#ff8500', 50, 'rgba(255, 133, 0, 0.5)'],
    ['#FFFFFF', 0, 'rgba(255, 255, 255, 0)'],
  ])('%s at %d%%', (hex, opacity, css) => {
    expect(hexToRgba(hex, opacity)).toBe(css);
  });

  it.each([
    ['#080708', 50, { r: 8, g: 7, b: 8, a: 128 }],
    ['#080708', 100, { r: 8, g: 7, b: 8, a: 255 }],
    ['#007aff', 0, { r: 0, g: 122, b: 255, a: 0 }],
    ['#007aff', 33, { r: 0, g: 122, b: 255, a: 84 }],
  ])('window colour of %s at %d%%', (hex, opacity, want) => {
    expect(windowColor(hex, opacity)).toEqual(want);
  });

  it.each([
    ['42', 42],
    ['abc', 0],
    ['', 0],
    ['7.9', 7],
    ['250', 100],
    ['-5', 0],
  ])('opacity field %j reads as %d', (text, want) => {
    expect(parseOpacity(text)).toBe(want);
  });
});

describe('backdropFilter', () => {
  it.each([
    ['none', 120, 'none'],
    ['gaussian', 100, 'blur(100px)'],
    ['frosted', 8, 'blur(8px) saturate(140%) brightness(110%)'],
    ['pixel', 0, 'blur(0px) brightness(105%)'],
    ['unknown', 3, 'blur(3px)'],
  ])('%s at %d', (effect, strength, want) => {
    expect(backdropFilter(effect, strength)).toBe(want);
  });
});

describe('bottom panel resize', () => {
  it.each([
    [1000, 950, null],
    [1000, 850, 150],
    [1000, 900, null],
    [1000, 50, null],
    [1000, 101, 899],
  ])('window %d, pointer at %d', (inner, y, want) => {
    expect(resizedHeight(inner, y)).toBe(want);
  });
});
