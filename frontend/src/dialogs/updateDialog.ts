// The update dialog's rules, kept apart from its markup.
import type { UpdateDialogInfo } from '../bridge/updaterService';

export type UpdateState = 'idle' | 'busy' | 'complete' | 'error' | 'up-to-date';

// What the check's answer does to the state while the dialog is open.
export function stateForInfo(state: UpdateState, info: UpdateDialogInfo | null): UpdateState {
  if (!info) return state;
  if (info.available === false) return 'up-to-date';
  if (info.available === true && state === 'up-to-date') return 'idle';
  return state;
}

export function subtitleFor(state: UpdateState): string {
  if (state === 'up-to-date') return 'SYSTEM IS CURRENT';
  if (state === 'busy') return 'PATCHING CORE FILES';
  return 'NEW BUILD DETECTED';
}

export function progressPercent(payload: unknown): number {
  return Math.round(Number(payload));
}

// A failed call's text without the "Error: " its string form starts with.
export function errorText(err: unknown): string {
  return String(err).replace('Error: ', '');
}

// "linux_amd64" -> "LINUX / AMD64".
export function platformText(platform: string): string {
  return platform.replace('_', ' / ').toUpperCase();
}
