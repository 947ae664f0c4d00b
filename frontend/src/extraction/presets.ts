// The extraction presets and the type chips of the extraction form.
import type { ExtractionOptionsState } from '../shell/stores';

export const PRESETS = [
  { id: 'spine', label: 'Spine2D' },
  { id: 'live2d', label: 'Live2D' },
  { id: 'custom', label: 'Custom' },
] as const;

export const TYPE_CHIPS = [
  { id: 'Texture2D', label: 'Texture2D' },
  { id: 'TextAsset', label: 'TextAsset' },
  { id: 'AudioClip', label: 'Audio' },
  { id: 'Mesh', label: '3D Meshes' },
] as const;

const SPINE_TYPES = ['Texture2D', 'TextAsset'];

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

// The request with the types its preset dictates, or null when it already
// has them ("custom" keeps whatever the chips hold).
export function enforcePresetTypes(options: ExtractionOptionsState): ExtractionOptionsState | null {
  let want: string[] | null = null;
  if (options.activePreset === 'spine') want = SPINE_TYPES;
  else if (options.activePreset === 'live2d') want = [];
  if (!want || sameList(options.types, want)) return null;
  return { ...options, types: [...want] };
}

// A chip click under "custom": out if chosen, else appended.
export function toggleType(types: string[], id: string): string[] {
  return types.includes(id) ? types.filter((t) => t !== id) : [...types, id];
}
