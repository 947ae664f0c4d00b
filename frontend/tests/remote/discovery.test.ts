import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { SpineMetadata } from '../../src/bridge/records';
import { addDiscoveredAssets, queueBatch, scanReported, scansSettled } from '../../src/library/discovery';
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

describe('a showing during a scan', () => {
  // Settles `promise` into a flag that the fake clock's steps can be read against.
  const watch = (promise: Promise<void>) => {
    const state = { settled: false };
    void promise.then(() => (state.settled = true));
    return state;
  };
  const step = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(ms);
  };

  it('waits until the scan that is listing rows has ended, or at most its limit', async () => {
    vi.useFakeTimers();
    try {
      const idle = watch(scansSettled(1500));
      await step(1);
      expect(idle.settled).toBe(true);

      // The viewer asks as the scan's first asset becomes active.
      let asked = null as { settled: boolean } | null;
      const stop = activeAsset.subscribe((a) => {
        if (a?.id === 'a') asked ??= watch(scansSettled(1500));
      });
      queueBatch(batch('/big', ['a', 'b']));
      stop();
      const ended = watch(scansSettled(1500));
      await step(1000);
      expect(asked?.settled).toBe(false);
      expect(ended.settled).toBe(false);
      queueBatch(batch('/big', ['c']));
      scanReported({ root: '/big', done: true });
      await step(1);
      expect(ended.settled).toBe(true);
      expect(get(assetList).map((r) => r.id)).toEqual(['a', 'b', 'c']);

      // A scan whose end never comes holds nothing past the limit.
      queueBatch(batch('/lost', ['d']));
      const capped = watch(scansSettled(1500));
      await step(1499);
      expect(capped.settled).toBe(false);
      await step(2);
      expect(capped.settled).toBe(true);
      scanReported({ root: '/lost', done: true });
    } finally {
      vi.useRealTimers();
    }
  });
});
