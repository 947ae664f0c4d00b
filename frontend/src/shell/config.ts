// The page's copy of the settings file: loading it into `appConfig` and saving
// a rebound shortcut.
import { get } from 'svelte/store';
import { appConfig } from './stores';
import { CLIService, type Config, type Shortcut } from '../bridge/cliService';

export async function loadConfig(): Promise<void> {
  try {
    appConfig.set(await CLIService.LoadConfig());
  } catch (err) {
    console.error('Load failed:', err);
  }
}

// A copy of the record in which only the shortcut `id` has the new keys.
export function withBinding(config: Config, id: string, modifiers: string[], key: string): Config {
  return {
    ...config,
    shortcuts: config.shortcuts?.map((s) => (s.id === id ? { ...s, modifiers: [...modifiers], key } : s)) ?? null,
  };
}

function save(next: Config): void {
  // The store already shows the new binding; a failed write is not surfaced.
  CLIService.SaveConfig(next).catch(() => {});
  appConfig.set(next);
}

export function rebindShortcut(id: string, modifiers: string[], key: string): void {
  const current = get(appConfig) as Config | null;
  if (!current) return;
  save(withBinding(current, id, modifiers, key));
}

// Two bindings fire on the same presses when the key matches without regard
// to case and they agree on Alt and on Control: the dispatcher compares
// nothing else (Shift and Win are ignored there, so they are here too).
export function sameTrigger(a: { modifiers: string[] | null; key: string }, b: { modifiers: string[] | null; key: string }): boolean {
  const am = a.modifiers ?? [];
  const bm = b.modifiers ?? [];
  return (
    (a.key ?? '').toUpperCase() === (b.key ?? '').toUpperCase() &&
    am.includes('ALT') === bm.includes('ALT') &&
    am.includes('CTRL') === bm.includes('CTRL')
  );
}

// The other shortcut that the new keys of `id` would collide with, if any.
export function findConflict(shortcuts: Shortcut[] | null | undefined, id: string, modifiers: string[], key: string): Shortcut | undefined {
  return (shortcuts ?? []).find((s) => s.id !== id && sameTrigger(s, { modifiers, key }));
}

// `id` takes the new keys and `otherId` takes the keys `id` had, in one save.
export function withSwap(config: Config, id: string, otherId: string, modifiers: string[], key: string): Config {
  const mine = config.shortcuts?.find((s) => s.id === id);
  if (!mine) return config;
  const moved = withBinding(config, otherId, [...(mine.modifiers ?? [])], mine.key);
  return withBinding(moved, id, modifiers, key);
}

export function swapShortcuts(id: string, otherId: string, modifiers: string[], key: string): void {
  const current = get(appConfig) as Config | null;
  if (!current) return;
  save(withSwap(current, id, otherId, modifiers, key));
}

export async function resetShortcuts(): Promise<void> {
  try {
    appConfig.set(await CLIService.ResetShortcuts());
  } catch (err) {
    console.error('Reset failed:', err);
  }
}
