import { describe, expect, it } from 'vitest';
import { findConflict, withSwap } from '../src/shell/config';
import type { Config, Shortcut } from '../src/bridge/records_settings';

const sc = (id: string, modifiers: string[], key: string): Shortcut => ({ id, label: id, modifiers, key });
const shortcuts = [sc('center', [], 'C'), sc('slot_picker', [], 'S'), sc('settings', ['CTRL'], 'S'), sc('pma', ['ALT'], 'R')];

describe('findConflict', () => {
  it.each([
    ['same key, no modifiers', [], 'S', 'slot_picker'],
    ['letter case does not matter', [], 's', 'slot_picker'],
    ['Control tells them apart', ['CTRL'], 'S', 'settings'],
    ['Shift is not compared by the dispatcher', ['SHIFT'], 'S', 'slot_picker'],
    ['Win is not compared either', ['CTRL', 'WIN'], 'S', 'settings'],
    ['Alt counts', ['ALT'], 'S', undefined],
    ['a free key', [], 'K', undefined],
    ['its own keys are no conflict', [], 'C', undefined],
  ])('%s', (_what, mods, key, other) => {
    expect(findConflict(shortcuts, 'center', mods as string[], key as string)?.id).toBe(other);
  });
});

describe('withSwap', () => {
  it('gives the recorded shortcut the new keys and the other its old ones, nothing else', () => {
    const config: Config = { dllPath: '/t', decompress: true, maxTasks: 3, shortcuts };
    const next = withSwap(config, 'center', 'settings', ['CTRL'], 'S');
    expect(next.shortcuts).toEqual([sc('center', ['CTRL'], 'S'), sc('slot_picker', [], 'S'), sc('settings', [], 'C'), sc('pma', ['ALT'], 'R')]);
    expect(next.dllPath).toBe('/t');
    expect(config.shortcuts).toBe(shortcuts);
  });
});
