import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { SpineMetadata } from '../../src/bridge/records';
import { addDiscoveredAssets } from '../../src/library/discovery';
import { activities } from '../../src/shell/activity';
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

const batch = (root: string, ids: string[]) => ({ root, how: 'tree', assets: ids.map(record) });

describe('assets reported by a background scan', () => {
  it('adds each file once; the first new asset of a scan is shown and named, later batches leave the choice alone', () => {
    const shown = record('shown');
    assetList.set([shown]);
    activeAsset.set(shown);
    addDiscoveredAssets(batch('/tree', ['a', 'b', 'a']));
    expect(get(assetList).map((r) => r.id)).toEqual(['shown', 'a', 'b']);
    expect(get(activeAsset)?.id).toBe('a');
    expect(get(activities).map((a) => a.title)).toContain('a and 1 more added');
    activeAsset.set(get(assetList)[0]);
    addDiscoveredAssets(batch('/tree', ['c']));
    expect(get(assetList).map((r) => r.id)).toEqual(['shown', 'a', 'b', 'c']);
    expect(get(activeAsset)?.id).toBe('shown');
  });
});
