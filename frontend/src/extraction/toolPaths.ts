// The two programs an extraction runs (the AssetStudio CLI file and the .NET
// host) as their fields show them. Edits are saved to settings.json when a
// field is left, and at the latest when an extraction starts, so a path typed
// and followed at once by Execute is the one used.
import { get, writable } from 'svelte/store';
import { CLIExtraction } from '../bridge/cliExtraction';
import { appConfig } from '../shell/stores';

export type ToolPathKey = 'dllPath' | 'dotnetPath';
export type ToolPaths = Record<ToolPathKey, string>;

export const toolPaths = writable<ToolPaths>({ dllPath: '', dotnetPath: '' });

const setters: Record<ToolPathKey, (path: string) => Promise<void>> = {
  dllPath: CLIExtraction.SetToolPath,
  dotnetPath: CLIExtraction.SetDotnetPath,
};

const names: Record<ToolPathKey, string> = { dllPath: 'Tool path', dotnetPath: '.NET runtime path' };

// What the settings file last said, per field: a reload of the record moves a
// field only when the stored value itself changed, never over typing.
const seen: Partial<ToolPaths> = {};

function stored(key: ToolPathKey): string {
  return ((get(appConfig)?.[key] as string | undefined) ?? '').toString();
}

export function followStoredToolPaths(config: Record<string, unknown> | null): void {
  if (!config) return;
  for (const key of Object.keys(setters) as ToolPathKey[]) {
    const value = String(config[key] ?? '');
    if (seen[key] === value) continue;
    seen[key] = value;
    toolPaths.update((p) => ({ ...p, [key]: value }));
  }
}

function reason(err: unknown): string {
  return String(err instanceof Error ? err.message : err).replace(/^Error: /, '');
}

// Saves every field that differs from the settings file. Answers why one
// could not be saved, or null.
export async function applyToolPaths(): Promise<string | null> {
  const wanted = get(toolPaths);
  for (const key of Object.keys(setters) as ToolPathKey[]) {
    const value = wanted[key];
    if (value === stored(key)) continue;
    try {
      await setters[key](value);
      seen[key] = value;
      appConfig.update((c) => (c ? { ...c, [key]: value } : c));
    } catch (err) {
      return `${names[key]} not saved: ${reason(err)}`;
    }
  }
  return null;
}
