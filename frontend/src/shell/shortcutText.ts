// What shortcuts are called and how their keys read, from one place: labels
// by action (a settings file from an older build may hold older wordings),
// and key texts from the current bindings, so tooltips follow a rebinding.
import { derived } from 'svelte/store';
import type { Shortcut } from '../bridge/records_settings';
import { appConfig } from './stores';

// The words each action goes by; they say what the key does.
export const SHORTCUT_LABELS: Record<string, string> = {
  toggle_left: 'Show/Hide Left Panel',
  toggle_right: 'Show/Hide Right Panel',
  toggle_bottom: 'Show/Hide Bottom Panel',
  toggle_pma: 'Toggle Premultiplied Alpha',
  import: 'Open Import Panel',
  import_local: 'Import a Folder',
  center: 'Center Character',
  slot_picker: 'Pick a Slot on the Canvas',
  next_asset: 'Next Asset',
  previous_asset: 'Previous Asset',
  next_slot: 'Next Animation',
  previous_slot: 'Previous Animation',
  media_action: 'Play/Pause',
  settings: 'Open Settings',
  r_assets: 'Remove Active Asset',
  toggle_visibility: 'Show/Hide Highlighted Slot',
  step_forward: 'Next Frame',
  step_back: 'Previous Frame',
};

export function shortcutLabel(s: Pick<Shortcut, 'id' | 'label'>): string {
  return SHORTCUT_LABELS[s.id] ?? s.label;
}

// "Ctrl + S", "Alt + R", "Space", "↓".
export function keysText(s: Pick<Shortcut, 'modifiers' | 'key'>): string {
  const key = s.key === ' ' ? 'Space' : s.key.replace(/^Arrow(Up|Down|Left|Right)$/, (_, d: string) => ({ Up: '↑', Down: '↓', Left: '←', Right: '→' })[d] ?? d);
  const mods = (s.modifiers ?? []).map((m) => (m === 'CTRL' ? 'Ctrl' : m === 'ALT' ? 'Alt' : m === 'SHIFT' ? 'Shift' : m));
  return [...mods, key].join(' + ');
}

// A function from action id to "label (keys)", or the label alone while
// the action has no binding.
export const shortcutHint = derived(appConfig, (config) => {
  const list = ((config?.shortcuts ?? []) as Shortcut[]).filter(Boolean);
  return (id: string, label: string): string => {
    const s = list.find((x) => x.id === id);
    return s && s.key ? `${label} (${keysText(s)})` : label;
  };
});
