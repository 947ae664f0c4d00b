// The back end's platform, asked for once as the page starts, so that the
// first screen is styled for it instead of restyled when the answer comes.
import { App } from '../bridge/services';

let asked: Promise<string> | null = null;
let known: string | null = null;

export function askPlatform(): Promise<string> {
  asked ??= App.Platform().then((p) => (known = p));
  return asked;
}

// The answer, once it came.
export function knownPlatform(): string | null {
  return known;
}
