import { describe, expect, it } from 'vitest';
import { capturePress, startCapture, type CapturePress, type CaptureState } from '../src/dialogs/keyCapture';

function key(k: string, code: string, mods: Partial<CapturePress> = {}): CapturePress {
  return { key: k, code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods };
}

// Feeds presses to a recording of "center"; returns the last state and any save.
function record(presses: CapturePress[], platform = 'linux') {
  let state: CaptureState = startCapture('center');
  let save;
  for (const p of presses) {
    const out = capturePress(state, p, platform);
    state = out.state;
    save = save ?? out.save;
  }
  return { state, save };
}

const enter = key('Enter', 'Enter');

describe('capturePress', () => {
  it.each([
    ['letter in upper case', [key('a', 'KeyA'), enter], [], 'A'],
    ['Enter first, then Enter binds Enter', [enter, enter], [], 'Enter'],
    ['space is a blank', [key(' ', 'Space'), enter], [], ' '],
    ['lone modifier replaces modifiers, keeps key', [key('a', 'KeyA'), key('Control', 'ControlLeft', { ctrlKey: true }), enter], ['CTRL'], 'A'],
    ['shifted digit is the character produced', [key('!', 'Digit1', { shiftKey: true }), enter], ['SHIFT'], '!'],
    ['named keys use the code', [key('F5', 'F5'), enter], [], 'F5'],
    ['arrows', [key('ArrowDown', 'ArrowDown'), enter], [], 'ArrowDown'],
    ['modifier order CTRL SHIFT ALT WIN', [key('K', 'KeyK', { metaKey: true, altKey: true, shiftKey: true, ctrlKey: true }), enter], ['CTRL', 'SHIFT', 'ALT', 'WIN'], 'K'],
  ])('%s', (_name, presses, modifiers, k) => {
    const { state, save } = record(presses);
    expect(save).toEqual({ id: 'center', modifiers, key: k });
    expect(state.recordingId).toBeNull();
  });

  it('names the meta key CMD on darwin', () => {
    const { save } = record([key('k', 'KeyK', { metaKey: true }), enter], 'darwin');
    expect(save).toEqual({ id: 'center', modifiers: ['CMD'], key: 'K' });
  });

  it('Escape always cancels and can never be bound', () => {
    const { state, save } = record([key('a', 'KeyA'), key('Escape', 'Escape')]);
    expect(save).toBeUndefined();
    expect(state).toEqual({ recordingId: null, capturedModifiers: [], capturedKey: '' });
  });

  it('keeps recording until Enter confirms', () => {
    const { state, save } = record([key('a', 'KeyA', { altKey: true })]);
    expect(save).toBeUndefined();
    expect(state).toEqual({ recordingId: 'center', capturedModifiers: ['ALT'], capturedKey: 'A' });
  });

  it('ignores presses while not recording', () => {
    const idle = { recordingId: null, capturedModifiers: [], capturedKey: '' };
    expect(capturePress(idle, key('a', 'KeyA'), 'linux')).toEqual({ state: idle });
  });
});
