// Global keyboard dispatch: which configured shortcut a key press means, and
// which shortcut ids the shell knows how to carry out.
import type { Shortcut } from '../bridge/records_settings';

export interface KeyPress {
  key: string;
  code: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export const SHORTCUT_ACTIONS = [
  'media_action',
  'toggle_left',
  'toggle_pma',
  'import_local',
  'import',
  'settings',
  'toggle_right',
  'toggle_bottom',
  'center',
  'next_asset',
  'previous_asset',
  'next_slot',
  'previous_slot',
  'slot_picker',
  'toggle_visibility',
  'step_forward',
  'step_back',
  'r_assets',
] as const;

export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

export function isShortcutAction(id: string): id is ShortcutAction {
  return (SHORTCUT_ACTIONS as readonly string[]).includes(id);
}

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'password', 'url', 'tel', 'number']);

// Typing into a field must reach the field, never a shortcut.
export function isTextField(el: Element | null | undefined): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA') return true;
  if (tag !== 'INPUT') return false;
  const type = (el.getAttribute('type') ?? '').toLowerCase();
  return TEXT_INPUT_TYPES.has(type);
}

// Only Alt and Control (Meta counts as Control) are compared; Shift is not, so a
// binding recorded with Shift or Win fires without them too.
export function matchesShortcut(shortcut: Shortcut, press: KeyPress): boolean {
  const want = (shortcut.key ?? '').toUpperCase();
  const keyHit = press.key.toUpperCase() === want || press.code.toUpperCase() === want;
  if (!keyHit) return false;
  const mods = shortcut.modifiers ?? [];
  if (press.altKey !== mods.includes('ALT')) return false;
  return (press.ctrlKey || press.metaKey) === mods.includes('CTRL');
}

// The first shortcut in list order wins, even when its id has no action.
export function findShortcut(shortcuts: Shortcut[] | null | undefined, press: KeyPress): Shortcut | undefined {
  if (!shortcuts) return undefined;
  return shortcuts.find((s) => matchesShortcut(s, press));
}

export type ShortcutHandlers = Record<ShortcutAction, () => void>;

// Runs the action of the pressed shortcut. Returns the id that ran, or null when
// the key should keep its default behaviour.
export function dispatchShortcut(
  shortcuts: Shortcut[] | null | undefined,
  press: KeyPress & { preventDefault(): void },
  handlers: ShortcutHandlers,
): ShortcutAction | null {
  const hit = findShortcut(shortcuts, press);
  if (!hit || !isShortcutAction(hit.id)) return null;
  press.preventDefault();
  handlers[hit.id]();
  return hit.id;
}
