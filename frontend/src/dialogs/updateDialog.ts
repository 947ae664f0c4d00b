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

// An update failure in words for a user, with the back end's own text kept
// as the detail behind "Details".
export interface PlainError {
  plain: string;
  detail: string;
}

const PLAIN_UPDATE_ERRORS: [RegExp, string][] = [
  [/resolve host|name or service not known|temporary failure in name resolution/i, 'No connection to the update server: this computer seems to be offline, or the server\'s name cannot be found. Check the network and try again.'],
  [/timed? ?out/i, 'The update server took too long to answer. Try again later.'],
  [/connection refused|failed to connect|couldn'?t connect|no response/i, 'The update server did not answer. Try again later.'],
  [/ssl|certificate|tls/i, 'The secure connection to the update server failed. Check the network (a proxy or the system clock) and try again.'],
  [/server error: (\d+)/i, 'The update server answered with an error. Try again later.'],
  [/parse manifest|remote version error/i, 'The update server\'s answer could not be read. Try again later.'],
  [/security mismatch/i, 'The downloaded build did not match its checksum and was thrown away; nothing was changed.'],
  [/larger than the limit/i, 'The offered build is larger than an update may be; nothing was changed.'],
  [/interrupted download|failed to start download/i, 'The download stopped before it was complete; nothing was changed. Try again.'],
  [/failed to apply update/i, 'The new build was downloaded but could not replace this one; check that the program file may be written.'],
  [/check for updates first|not the build the last check found|not the one the last check found/i, 'The update offered has changed since the check. Check for updates again.'],
  [/local version/i, 'This build\'s own version could not be read.'],
];

export function plainUpdateError(text: string): PlainError {
  const detail = text.replace(/^Error: /, '');
  const found = PLAIN_UPDATE_ERRORS.find(([pattern]) => pattern.test(detail));
  return { plain: found ? found[1] : 'The update could not be completed.', detail };
}
