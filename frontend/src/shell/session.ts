// The library outlives the page and the process: the back end keeps it in
// library.json, the page restores it before it mounts and hands over every
// change (only the members that changed, a moment later, one request at a
// time so that an older state never overtakes a newer one).
import { get, type Readable } from 'svelte/store';
import { call, callWhileLeaving } from '../bridge/runtime';
import type { SpineMetadata } from '../bridge/records';
import {
  activeAsset,
  assetList,
  assetViewStates,
  backgroundColor,
  backgroundEffect,
  backgroundEffectStrength,
  backgroundOpacity,
  viewMode,
  type AssetViewState,
  type ViewMode,
} from './stores';
import { libraryImports, recentFolders, recheckLibrary, type LibraryImport } from '../library/library';
import { scansListing } from '../library/discovery';

export interface BackgroundState {
  color: string;
  opacity: number;
  effect: 'none' | 'gaussian' | 'frosted' | 'pixel';
  strength: number;
}

export interface SessionState {
  assets: SpineMetadata[];
  activeId: string | null;
  viewMode: ViewMode;
  viewStates: Record<string, AssetViewState>;
  background: BackgroundState | null;
  imports: LibraryImport[];
  recentFolders: LibraryImport[];
}

type Member = keyof SessionState;

function currentBackground(): BackgroundState {
  return {
    color: get(backgroundColor),
    opacity: get(backgroundOpacity),
    effect: get(backgroundEffect),
    strength: get(backgroundEffectStrength),
  };
}

// Each member: how to read it now and the stores whose changes touch it.
const members: Record<Member, { read: () => unknown; stores: Readable<unknown>[] }> = {
  assets: { read: () => get(assetList), stores: [assetList] },
  activeId: { read: () => get(activeAsset)?.id ?? null, stores: [activeAsset] },
  viewMode: { read: () => get(viewMode), stores: [viewMode] },
  viewStates: { read: () => get(assetViewStates), stores: [assetViewStates] },
  background: {
    read: currentBackground,
    stores: [backgroundColor, backgroundOpacity, backgroundEffect, backgroundEffectStrength],
  },
  imports: { read: () => get(libraryImports), stores: [libraryImports] },
  recentFolders: { read: () => get(recentFolders), stores: [recentFolders] },
};

export function currentSession(only?: Iterable<Member>): Partial<SessionState> {
  const out: Record<string, unknown> = {};
  for (const key of only ?? (Object.keys(members) as Member[])) out[key] = members[key].read();
  return out as Partial<SessionState>;
}

const EFFECTS = new Set(['none', 'gaussian', 'frosted', 'pixel']);

export function applySession(state: Partial<SessionState> | null | undefined): void {
  if (!state || !Array.isArray(state.assets)) return;
  assetList.set(state.assets);
  activeAsset.set(state.assets.find((a) => a.id === state.activeId) ?? null);
  viewMode.set(state.viewMode === 'SPINE' ? 'SPINE' : 'DASHBOARD');
  if (state.viewStates && typeof state.viewStates === 'object') assetViewStates.set(state.viewStates);
  const bg = state.background;
  if (bg && typeof bg === 'object') {
    if (typeof bg.color === 'string' && /^#[0-9a-f]{6}$/i.test(bg.color)) backgroundColor.set(bg.color);
    if (typeof bg.opacity === 'number') backgroundOpacity.set(bg.opacity);
    if (EFFECTS.has(bg.effect)) backgroundEffect.set(bg.effect);
    if (typeof bg.strength === 'number') backgroundEffectStrength.set(bg.strength);
  }
  if (Array.isArray(state.imports)) libraryImports.set(state.imports);
  if (Array.isArray(state.recentFolders)) recentFolders.set(state.recentFolders);
}

// Asks the back end for the library before the page shows anything; the
// page starts without it rather than wait for a back end that does not
// answer. The files behind the records are checked afterwards, in the
// background.
export async function restoreSession(waitMs = 5000): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('no answer')), waitMs);
  });
  try {
    applySession(await Promise.race([call<SessionState>('main.PageSession.Get'), late]));
  } catch (err) {
    console.error('Failed to restore the library:', err);
    return;
  } finally {
    clearTimeout(timer);
  }
  recheckLibrary().catch((err) => console.error('Failed to check the library:', err));
}

// How long changes gather before they go out: a camera drag or a scan's
// stream of records is one write, not hundreds. Whatever is still gathering
// when the page goes away (a reload right after a click) goes out at once.
export const SAVE_DELAY_MS = 250;
// A library large enough that sending it takes this long waits REST_FACTOR
// times as long before it goes out again: a scan adding to thousands of
// records saves now and then instead of without pause.
const LARGE_SEND_MS = 50;
const REST_FACTOR = 4;

function sendSession(s: Partial<SessionState>, leaving = false): Promise<void> {
  return leaving ? callWhileLeaving<void>('main.PageSession.Set', s) : call<void>('main.PageSession.Set', s);
}

// While a scan adds records, the list goes out at most this often: each send
// is the whole list, made into text by the page and read and written again
// by the back end, competing with the scan for the machine. Once the scan
// has ended, the list goes out after the usual delay (its last rows are
// drawn first).
export const SCAN_SAVE_EVERY_MS = 5000;

export function followSession(
  send: (s: Partial<SessionState>, leaving?: boolean) => Promise<void> = sendSession,
  delayMs = SAVE_DELAY_MS,
  page: EventTarget | undefined = typeof window === 'undefined' ? undefined : window,
  scanning: () => boolean = scansListing,
): () => void {
  const dirty = new Set<Member>();
  let inFlight = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let started = false;
  let assetsSentAt = -Infinity;
  // Whether the list was held back at the last look.
  let assetsWereHeld = false;
  const later = (ms: number) => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(flush, ms);
  };
  const assetsHeld = () => {
    if (!dirty.has('assets')) return false;
    if (scanning()) return performance.now() - assetsSentAt < SCAN_SAVE_EVERY_MS;
    // Held at the last look: the scan has just ended.
    return assetsWereHeld;
  };
  const flush = async () => {
    timer = null;
    if (inFlight) return;
    inFlight = true;
    for (;;) {
      const held = assetsHeld();
      assetsWereHeld = held && scanning();
      const keys = [...dirty].filter((k) => !(held && k === 'assets'));
      if (keys.length === 0) break;
      for (const k of keys) dirty.delete(k);
      const began = performance.now();
      try {
        await send(currentSession(keys));
      } catch (err) {
        console.error('Failed to keep the library:', err);
      }
      if (keys.includes('assets')) assetsSentAt = began;
      const took = performance.now() - began;
      if (took >= LARGE_SEND_MS && dirty.size > 0) {
        later(took * REST_FACTOR);
        break;
      }
    }
    inFlight = false;
    // A held list is looked at again shortly: the scan may have ended.
    if (!timer && dirty.size > 0) later(delayMs);
  };
  const offs: (() => void)[] = [];
  for (const [key, m] of Object.entries(members) as [Member, (typeof members)[Member]][]) {
    for (const store of m.stores) {
      offs.push(
        store.subscribe(() => {
          // The first call of each subscription only reports what is kept.
          if (!started) return;
          dirty.add(key);
          timer ??= setTimeout(flush, delayMs);
        }),
      );
    }
  }
  started = true;
  const leave = () => {
    if (dirty.size === 0) return;
    if (timer) clearTimeout(timer);
    timer = null;
    const keys = [...dirty];
    dirty.clear();
    send(currentSession(keys), true).catch((err) => console.error('Failed to keep the library:', err));
  };
  page?.addEventListener('pagehide', leave);
  return () => {
    if (timer) clearTimeout(timer);
    page?.removeEventListener('pagehide', leave);
    offs.forEach((off) => off());
  };
}
