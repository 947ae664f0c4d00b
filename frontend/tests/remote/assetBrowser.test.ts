import { describe, expect, it } from 'vitest';
import type { RemoteAsset } from '../../src/bridge/remoteHandler';
import { filterRemoteAssets } from '../../src/remote/assetBrowser';

function asset(id: string, displayName: string): RemoteAsset {
  return { id, displayName, sourceName: 's', sourceType: '', remoteRoot: '', baseUrl: '', iconUrl: '', files: null, hasPreview: false };
}

const ALL = [asset('c01', 'Ann - Summer'), asset('c02_cut', 'Ben (Cutscene)'), asset('x', '')];

describe('gallery filter', () => {
  it.each([
    ['', ['c01', 'c02_cut', 'x']],
    ['   ', ['c01', 'c02_cut', 'x']],
    [' SUMMER ', ['c01']],
    ['c02', ['c02_cut']],
    ['cut', ['c02_cut']],
    ['nobody', []],
  ])('%j keeps %j', (filter, ids) => {
    expect(filterRemoteAssets(ALL, filter).map((a) => a.id)).toEqual(ids);
  });
});
