// What the viewer remembers per asset while the application runs. Every write
// replaces the record and the map, so each subscriber hears about it.
import { get } from 'svelte/store';
import { assetViewStates, type AssetViewState, type MixerTrack } from '../shell/stores';
import type { SpineMetadata } from '../bridge/records';
import { atlasNameMarksPma } from './assetFiles';

type ViewStateMap = Record<string, AssetViewState>;

function startsPremultiplied(asset: Partial<SpineMetadata> | null | undefined): boolean {
  if (asset?.version?.startsWith('3.8') && atlasNameMarksPma(asset.atlasFile?.name)) return true;
  return asset?.defaultPMA ?? true;
}

export function defaultViewState(id: string, asset: Partial<SpineMetadata> | null | undefined): AssetViewState {
  return {
    id,
    pma: startsPremultiplied(asset),
    camX: 0,
    camY: 0,
    zoom: 1,
    currentSkin: 'default',
    slotVisibility: {},
    tracks: {},
    mixerTracks: [],
  };
}

// Defaults overlaid by the stored fields; the three collections come from the
// stored record only when it has a value for them.
export function mergeViewState(defaults: AssetViewState, stored: Partial<AssetViewState>): AssetViewState {
  const merged: AssetViewState = { ...defaults };
  for (const [key, value] of Object.entries(stored)) {
    if (value !== undefined) (merged as unknown as Record<string, unknown>)[key] = value;
  }
  merged.slotVisibility = stored.slotVisibility || defaults.slotVisibility;
  merged.tracks = stored.tracks || defaults.tracks;
  merged.mixerTracks = stored.mixerTracks || defaults.mixerTracks;
  return merged;
}

// The record for this showing and, on a first showing, the map to store.
export function resolveViewState(map: ViewStateMap, id: string, asset: Partial<SpineMetadata> | null | undefined): { state: AssetViewState; map: ViewStateMap | null } {
  const defaults = defaultViewState(id, asset);
  const stored = map[id];
  if (stored) return { state: mergeViewState(defaults, stored), map: null };
  return { state: defaults, map: { ...map, [id]: defaults } };
}

export function getAssetViewState(id: string, asset: Partial<SpineMetadata> | null | undefined): AssetViewState {
  const { state, map } = resolveViewState(get(assetViewStates), id, asset);
  if (map) assetViewStates.set(map);
  return state;
}

// Copy of the map with the record of `asset` changed by `change`; the record is
// built from defaults when the asset has none yet.
export function withViewState(map: ViewStateMap, asset: Partial<SpineMetadata> & { id: string }, change: (s: AssetViewState) => Partial<AssetViewState>): ViewStateMap {
  const current = map[asset.id] ?? defaultViewState(asset.id, asset);
  return { ...map, [asset.id]: { ...current, ...change(current) } };
}

export function updateViewState(asset: (Partial<SpineMetadata> & { id: string }) | null | undefined, change: (s: AssetViewState) => Partial<AssetViewState>): void {
  if (!asset) return;
  assetViewStates.update((map) => withViewState(map, asset, change));
}

export function storeMixerTracks(asset: (Partial<SpineMetadata> & { id: string }) | null | undefined, rows: MixerTrack[]): void {
  updateViewState(asset, () => ({ mixerTracks: rows.map((r) => ({ ...r })) }));
}

export function deleteViewState(id: string): void {
  assetViewStates.update((map) => {
    if (!(id in map)) return map;
    const next = { ...map };
    delete next[id];
    return next;
  });
}
