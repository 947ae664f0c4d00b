import { describe, expect, it } from 'vitest';
import { dispatchShortcut, findShortcut, isTextField, type KeyPress } from '../src/shell/shortcuts';
import type { Shortcut } from '../src/bridge/records_settings';

const sc = (id: string, key: string, modifiers: string[] | null = []): Shortcut => ({ id, label: id, modifiers, key });

// The stored defaults, in order.
const defaults: Shortcut[] = [
  sc('toggle_left', ';'),
  sc('toggle_right', "'"),
  sc('toggle_bottom', '/'),
  sc('toggle_pma', 'R', ['ALT']),
  sc('import', 'I', ['CTRL']),
  sc('import_local', 'I'),
  sc('center', 'C'),
  sc('slot_picker', 'S'),
  sc('next_asset', '.'),
  sc('previous_asset', ','),
  sc('next_slot', 'ArrowDown'),
  sc('previous_slot', 'ArrowUp'),
  sc('media_action', 'Space'),
  sc('settings', 'S', ['CTRL']),
  sc('r_assets', 'W', ['ALT']),
  sc('toggle_visibility', 'V'),
  sc('step_forward', 'ArrowRight'),
  sc('step_back', 'ArrowLeft'),
];

function press(key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { key, code, altKey: false, ctrlKey: false, metaKey: false, ...mods };
}

describe('findShortcut', () => {
  it.each([
    ['plain letter by name', press('i', 'KeyI'), 'import_local'],
    ['Control + letter', press('i', 'KeyI', { ctrlKey: true }), 'import'],
    ['Meta counts as Control', press('i', 'KeyI', { metaKey: true }), 'import'],
    ['Control with Alt held matches nothing', press('i', 'KeyI', { ctrlKey: true, altKey: true }), undefined],
    ['Shift is ignored', press('S', 'KeyS', { ctrlKey: true, shiftKey: true } as Partial<KeyPress>), 'settings'],
    ['Alt binding needs Alt', press('r', 'KeyR'), undefined],
    ['Alt binding with Alt', press('r', 'KeyR', { altKey: true }), 'toggle_pma'],
    ['space bar through its code', press(' ', 'Space'), 'media_action'],
    ['arrow through its name', press('ArrowDown', 'ArrowDown'), 'next_slot'],
    ['right arrow steps a frame forward', press('ArrowRight', 'ArrowRight'), 'step_forward'],
    ['left arrow steps a frame back', press('ArrowLeft', 'ArrowLeft'), 'step_back'],
    ['punctuation by name', press(';', 'Semicolon'), 'toggle_left'],
    ['remove-asset binding with Alt', press('w', 'KeyW', { altKey: true }), 'r_assets'],
    ['unbound key', press('q', 'KeyQ'), undefined],
  ])('%s', (_name, p, id) => {
    expect(findShortcut(defaults, p)?.id).toBe(id);
  });

  it('compares only ALT and CTRL, so SHIFT and WIN bindings fire without them', () => {
    const list = [sc('center', 'X', ['SHIFT', 'WIN'])];
    expect(findShortcut(list, press('x', 'KeyX'))?.id).toBe('center');
  });

  it('takes the first of two identical bindings', () => {
    const list = [sc('center', 'X'), sc('toggle_pma', 'X')];
    expect(findShortcut(list, press('x', 'KeyX'))?.id).toBe('center');
  });

  it('treats missing modifiers as none and a missing table as no shortcuts', () => {
    expect(findShortcut([sc('center', 'C', null)], press('c', 'KeyC'))?.id).toBe('center');
    expect(findShortcut(null, press('c', 'KeyC'))).toBeUndefined();
  });
});

describe('dispatchShortcut', () => {
  function run(list: Shortcut[], p: KeyPress) {
    const ran: string[] = [];
    let prevented = false;
    const handlers = new Proxy({}, { get: (_t, id: string) => () => ran.push(id) }) as never;
    const id = dispatchShortcut(list, { ...p, preventDefault: () => (prevented = true) }, handlers);
    return { id, ran, prevented };
  }

  it('suppresses the default and runs the action', () => {
    expect(run(defaults, press('.', 'Period'))).toEqual({ id: 'next_asset', ran: ['next_asset'], prevented: true });
  });

  it('lets the key through when the first match has no action, even if a later one has', () => {
    const list = [sc('retired_action', 'C'), sc('center', 'C')];
    expect(run(list, press('c', 'KeyC'))).toEqual({ id: null, ran: [], prevented: false });
  });
});

describe('isTextField', () => {
  const el = (tagName: string, type?: string) => ({ tagName, getAttribute: () => type ?? null }) as unknown as Element;
  it.each([
    [el('INPUT'), true],
    [el('INPUT', 'search'), true],
    [el('INPUT', 'number'), true],
    [el('TEXTAREA'), true],
    [el('INPUT', 'range'), false],
    [el('INPUT', 'color'), false],
    [el('BUTTON'), false],
    [null, false],
  ])('%#', (e, want) => {
    expect(isTextField(e)).toBe(want);
  });
});
