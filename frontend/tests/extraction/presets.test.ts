import { describe, expect, it } from 'vitest';
import { enforcePresetTypes, toggleType } from '../../src/extraction/presets';
import type { ExtractionOptionsState } from '../../src/shell/stores';

const base: ExtractionOptionsState = {
  inputPath: '',
  outputPath: '',
  activePreset: 'spine',
  types: ['Texture2D', 'TextAsset'],
  regex: '',
  decompress: true,
  unityVersion: '',
  filterByName: '',
  maxTasks: 1,
};

describe('preset types', () => {
  it('spine and live2d dictate the types; custom starts from the preset left', () => {
    expect(enforcePresetTypes(base)).toBeNull();
    const live = enforcePresetTypes({ ...base, activePreset: 'live2d' })!;
    expect(live.types).toEqual([]);
    // Switching on to custom keeps what the preset left.
    expect(enforcePresetTypes({ ...live, activePreset: 'custom' })).toBeNull();
    expect(enforcePresetTypes({ ...base, activePreset: 'custom' })).toBeNull();
    expect(enforcePresetTypes({ ...base, types: ['Mesh'] })!.types).toEqual(['Texture2D', 'TextAsset']);
  });

  it('a chip toggles out, or in at the end', () => {
    expect(toggleType(['Texture2D', 'TextAsset'], 'Texture2D')).toEqual(['TextAsset']);
    expect(toggleType(['TextAsset'], 'Texture2D')).toEqual(['TextAsset', 'Texture2D']);
  });
});
