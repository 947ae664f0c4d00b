// The page's copy of the settings file: loading it into `appConfig` and saving
// a rebound shortcut.
import { get } from 'svelte/store';
import { appConfig } from './stores';
import { CLIService, type Config } from '../bridge/cliService';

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

export function rebindShortcut(id: string, modifiers: string[], key: string): void {
  const current = get(appConfig) as Config | null;
  if (!current) return;
  const next = withBinding(current, id, modifiers, key);
  // The store already shows the new binding; a failed write is not surfaced.
  CLIService.SaveConfig(next).catch(() => {});
  appConfig.set(next);
}

export async function resetShortcuts(): Promise<void> {
  try {
    appConfig.set(await CLIService.ResetShortcuts());
  } catch (err) {
    console.error('Reset failed:', err);
  }
}
