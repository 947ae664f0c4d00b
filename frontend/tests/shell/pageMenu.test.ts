import { describe, expect, it } from 'vitest';
import { acceleratorItem, acceleratorText, stepItem } from '../../src/shell/pageMenu';

const items = [
  { label: 'About ORVANE', accelerator: '' },
  { label: 'Check for Updates', accelerator: 'u' },
  { separator: true },
  { label: 'Quit ORVANE', accelerator: 'q', quits: true },
];
const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey', boolean>>) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('acceleratorItem', () => {
  it.each([
    ['u', { ctrlKey: true }, 1],
    ['U', { ctrlKey: true }, 1], // Caps Lock
    ['q', { metaKey: true }, 3],
    ['u', {}, -1],
    ['u', { ctrlKey: true, shiftKey: true }, -1],
    ['u', { ctrlKey: true, altKey: true }, -1],
    ['a', { ctrlKey: true }, -1],
  ] as const)('%s with %o is item %i', (key, mods, index) => {
    expect(acceleratorItem(items, press(key, mods))).toBe(index);
  });
});

describe('stepItem', () => {
  it('skips separators and wraps both ways', () => {
    expect(stepItem(items, 1, 1)).toBe(3);
    expect(stepItem(items, 3, 1)).toBe(0);
    expect(stepItem(items, 0, -1)).toBe(3);
    expect(stepItem(items, -1, 1)).toBe(0);
    expect(stepItem(items, items.length, -1)).toBe(3);
    expect(stepItem([], 0, 1)).toBe(-1);
  });
});

it('names accelerators as the platform does', () => {
  expect(acceleratorText('u', false)).toBe('Ctrl+U');
  expect(acceleratorText('q', true)).toBe('⌘Q');
  expect(acceleratorText('', false)).toBe('');
});
