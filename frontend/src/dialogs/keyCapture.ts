// Recording a new key binding in the settings dialog.

export interface CaptureState {
  recordingId: string | null;
  capturedModifiers: string[];
  capturedKey: string;
}

export interface CapturePress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export interface Binding {
  id: string;
  modifiers: string[];
  key: string;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

export function idleCapture(): CaptureState {
  return { recordingId: null, capturedModifiers: [], capturedKey: '' };
}

export function startCapture(id: string): CaptureState {
  return { recordingId: id, capturedModifiers: [], capturedKey: '' };
}

export function heldModifiers(press: CapturePress, platform: string): string[] {
  const mods: string[] = [];
  if (press.ctrlKey) mods.push('CTRL');
  if (press.shiftKey) mods.push('SHIFT');
  if (press.altKey) mods.push('ALT');
  if (press.metaKey) mods.push(platform === 'darwin' ? 'CMD' : 'WIN');
  return mods;
}

// The character produced (upper case) when there is one, else the physical key's
// code without its "Key" part.
export function keyName(press: CapturePress): string {
  return press.key.length === 1 ? press.key.toUpperCase() : press.code.replace('Key', '');
}

// One key press while recording. `save` is set when Enter confirms a captured key.
export function capturePress(
  state: CaptureState,
  press: CapturePress,
  platform: string,
): { state: CaptureState; save?: Binding } {
  if (state.recordingId === null) return { state };
  if (press.key === 'Escape') return { state: idleCapture() };
  if (press.key === 'Enter' && state.capturedKey !== '') {
    return {
      state: idleCapture(),
      save: { id: state.recordingId, modifiers: [...state.capturedModifiers], key: state.capturedKey },
    };
  }
  return {
    state: {
      recordingId: state.recordingId,
      capturedModifiers: heldModifiers(press, platform),
      capturedKey: MODIFIER_KEYS.has(press.key) ? state.capturedKey : keyName(press),
    },
  };
}
