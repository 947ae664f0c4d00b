// The asset list, the active asset and the view mode outlive a reload of the
// page: the back end keeps them for the run, and the page hands them over on
// every change. View states start fresh.
import { get } from 'svelte/store';
import { call } from '../bridge/runtime';
import type { SpineMetadata } from '../bridge/records';
import { activeAsset, assetList, viewMode, type ViewMode } from './stores';

export interface SessionState {
  assets: SpineMetadata[];
  activeId: string | null;
  viewMode: ViewMode;
}

export function currentSession(): SessionState {
  return {
    assets: get(assetList),
    activeId: get(activeAsset)?.id ?? null,
    viewMode: get(viewMode),
  };
}

export function applySession(state: Partial<SessionState> | null | undefined): void {
  if (!state || !Array.isArray(state.assets)) return;
  assetList.set(state.assets);
  activeAsset.set(state.assets.find((a) => a.id === state.activeId) ?? null);
  viewMode.set(state.viewMode === 'SPINE' ? 'SPINE' : 'DASHBOARD');
}

// Asks the back end what this run showed before the page (re)loaded. The
// page starts without it rather than wait for a back end that does not answer.
export async function restoreSession(waitMs = 5000): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('no answer')), waitMs);
  });
  try {
    applySession(await Promise.race([call<SessionState>('main.PageSession.Get'), late]));
  } catch (err) {
    console.error('Failed to restore the session:', err);
  } finally {
    clearTimeout(timer);
  }
}

// Sends each change, one request at a time so that an older state can never
// overtake a newer one; changes made meanwhile go out together afterwards.
export function followSession(send = (s: SessionState) => call<void>('main.PageSession.Set', s)): () => void {
  let inFlight = false;
  let dirty = false;
  let started = false;
  const flush = async () => {
    if (inFlight) return;
    inFlight = true;
    while (dirty) {
      dirty = false;
      try {
        await send(currentSession());
      } catch (err) {
        console.error('Failed to keep the session:', err);
      }
    }
    inFlight = false;
  };
  const changed = () => {
    // The first call of each subscription only reports what is already kept.
    if (!started) return;
    dirty = true;
    queueMicrotask(flush);
  };
  const offs = [assetList.subscribe(changed), activeAsset.subscribe(changed), viewMode.subscribe(changed)];
  started = true;
  return () => offs.forEach((off) => off());
}
