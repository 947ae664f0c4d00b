import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { SpineMetadata } from '../../src/bridge/records';
import { addDiscoveredAsset } from '../../src/library/discovery';
import { activeAsset, assetList } from '../../src/shell/stores';

function record(id: string): SpineMetadata {
  const none = { name: '', path: '', url: '' };
  return {
    id,
    version: '4.1.23',
    isBinary: false,
    skelFile: { name: `${id}.json`, path: `/a/${id}.json`, url: `/spine-assets/%2Fa%2F${id}.json` },
    atlasFile: none,
    pngFiles: null,
    missingPng: null,
    hasSkel: true,
    hasAtlas: false,
    defaultPMA: false,
    isMultiPart: false,
    additionalParts: null,
    isRemote: false,
    sourceUrl: '',
    sourceName: '',
  };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  assetList.set([]);
  activeAsset.set(null);
});

describe('assets reported by a background scan', () => {
  it('adds each id once and activates only the first when nothing was active', () => {
    for (const id of ['a', 'b', 'a']) addDiscoveredAsset(record(id));
    expect(get(assetList).map((r) => r.id)).toEqual(['a', 'b']);
    expect(get(activeAsset)?.id).toBe('a');
  });

  it('leaves an asset the user already shows active', () => {
    const shown = record('shown');
    assetList.set([shown]);
    activeAsset.set(shown);
    addDiscoveredAsset(record('new'));
    expect(get(assetList).map((r) => r.id)).toEqual(['shown', 'new']);
    expect(get(activeAsset)?.id).toBe('shown');
  });
});
