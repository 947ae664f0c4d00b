// Picks the Spine runtime for a skeleton's version and loads it on first use.
// Each line is its own chunk; the module cache keeps it for the page's life.
import { emitLog } from './log';

// The runtimes are untyped at this boundary: the two lines disagree on shapes.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type SpineRuntime = any;

export type RuntimeLine = '3.8' | '4.0' | '4.1' | '4.2';

export const SUPPORTED_LINES: readonly RuntimeLine[] = ['3.8', '4.0', '4.1', '4.2'];

// The line a version text belongs to, by prefix of the text (not by number).
export function runtimeLineFor(version: string | null | undefined): RuntimeLine | null {
  const text = version ?? '';
  for (const line of SUPPORTED_LINES) if (text.startsWith(line)) return line;
  return null;
}

export type RuntimeImporters = Record<RuntimeLine, () => Promise<unknown>>;

// One named chunk per line (spine38-*.js, spine40-*.js, spine41-*.js, spine42-*.js).
const defaultImporters: RuntimeImporters = {
  '3.8': () => import('./runtimes/spine38'),
  '4.0': () => import('./runtimes/spine40'),
  '4.1': () => import('./runtimes/spine41'),
  '4.2': () => import('./runtimes/spine42'),
};

export interface LoaderDeps {
  importers?: RuntimeImporters;
  log?: (level: 'info' | 'error', message: string) => void;
  globalSpine?: () => unknown;
}

// The 3.8 build is a namespace script: prefer a named export, then the
// default export, then a page global left by a classic script.
function spine38From(mod: unknown, globalSpine: () => unknown): SpineRuntime | null {
  const m = mod as { spine?: unknown; default?: unknown } | null;
  return m?.spine ?? m?.default ?? globalSpine() ?? null;
}

// The runtimes this page has loaded, by line. Awaiting an import that has
// already settled still waits for a task of its own, which a frame of the
// page may come before: a showing takes a loaded runtime from here at once.
const loaded = new Map<RuntimeLine, SpineRuntime>();

// The runtime of `version`'s line if this page has loaded it, else null.
export function loadedSpineRuntime(version: string | null | undefined): SpineRuntime | null {
  const line = runtimeLineFor(version);
  return (line && loaded.get(line)) ?? null;
}

// Resolves to the runtime, or to null when the version is not supported or the
// module fails to load. Never rejects.
export async function loadSpineRuntime(version: string, deps: LoaderDeps = {}): Promise<SpineRuntime | null> {
  const importers = deps.importers ?? defaultImporters;
  const log = deps.log ?? emitLog;
  const globalSpine = deps.globalSpine ?? (() => (globalThis as { spine?: unknown }).spine);
  const line = runtimeLineFor(version);
  if (!line) {
    log('error', `Spine version not supported: ${version ?? ''} — export it for Spine 3.8, 4.0, 4.1 or 4.2 and re-import`);
    return null;
  }
  try {
    const mod = await importers[line]();
    const spine = line === '3.8' ? spine38From(mod, globalSpine) : mod;
    if (!spine) {
      console.error('Spine 3.8 object not found in module or window');
      return null;
    }
    if (importers === defaultImporters) loaded.set(line, spine);
    return spine;
  } catch (err) {
    console.error('Failed to load Spine runtime:', err);
    return null;
  }
}
