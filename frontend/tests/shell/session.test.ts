import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { applySession, followSession, type SessionState } from '../../src/shell/session';
import { activeAsset, assetList, assetViewStates, backgroundColor, backgroundEffect, viewMode } from '../../src/shell/stores';
import type { SpineMetadata } from '../../src/bridge/records';

const asset = (id: string) => ({ id, skelFile: { name: `${id}.json`, path: `/a/${id}.json`, url: '' } }) as SpineMetadata;
const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  assetList.set([]);
  activeAsset.set(null);
  viewMode.set('DASHBOARD');
});

describe('applySession', () => {
  it('restores the list, the active record (by id, from the list) and the mode', () => {
    const list = [asset('coin'), asset('hero')];
    applySession({ assets: list, activeId: 'hero', viewMode: 'SPINE' });
    expect(get(assetList)).toBe(list);
    expect(get(activeAsset)).toBe(list[1]);
    expect(get(viewMode)).toBe('SPINE');
  });

  it('restores views and the background, refusing a colour that is not one', () => {
    const views = { coin: { id: 'coin', zoom: 2 } } as never;
    applySession({ assets: [asset('coin')], activeId: 'coin', viewMode: 'SPINE', viewStates: views, background: { color: '#336699', opacity: 50, effect: 'frosted', strength: 30 } });
    expect(get(assetViewStates)).toBe(views);
    expect(get(backgroundColor)).toBe('#336699');
    expect(get(backgroundEffect)).toBe('frosted');
    applySession({ assets: [], background: { color: 'red; x', opacity: 1, effect: 'odd' as never, strength: 1 } });
    expect(get(backgroundColor)).toBe('#336699');
    expect(get(backgroundEffect)).toBe('frosted');
    backgroundColor.set('#080708');
    backgroundEffect.set('none');
    assetViewStates.set({});
  });

  it('leaves the stores alone for an answer without a list, and no active id means none', () => {
    applySession(null);
    applySession({ activeId: 'x' } as Partial<SessionState>);
    expect(get(assetList)).toEqual([]);
    applySession({ assets: [asset('coin')], activeId: 'gone', viewMode: 'ODD' as never });
    expect(get(activeAsset)).toBeNull();
    expect(get(viewMode)).toBe('DASHBOARD');
  });
});

describe('followSession', () => {
  it('sends nothing for the state it starts with', async () => {
    const sent: Partial<SessionState>[] = [];
    const stop = followSession(async (s) => void sent.push(s), 0);
    await flush();
    expect(sent).toEqual([]);
    stop();
  });

  it('keeps one request in flight and sends the newest state after it', async () => {
    const sent: Partial<SessionState>[] = [];
    let release: () => void = () => {};
    let inFlight = 0;
    let most = 0;
    const stop = followSession((s) => {
      sent.push(s);
      inFlight++;
      most = Math.max(most, inFlight);
      return new Promise<void>((r) => (release = () => (inFlight--, r())));
    }, 0);
    const coin = asset('coin');
    const hero = asset('hero');
    assetList.set([coin]);
    await flush();
    expect(sent).toHaveLength(1);
    // Three changes while the first request is out: one more request, the last state.
    assetList.set([coin, hero]);
    activeAsset.set(hero);
    viewMode.set('SPINE');
    await flush();
    expect(sent).toHaveLength(1);
    release();
    await flush();
    expect(sent).toHaveLength(2);
    // Only what changed goes out.
    expect(sent[0]).toEqual({ assets: [coin] });
    expect(sent[1]).toEqual({ assets: [coin, hero], activeId: 'hero', viewMode: 'SPINE' });
    release();
    await flush();
    expect(sent).toHaveLength(2);
    expect(most).toBe(1);
    stop();
  });

  it('lets a slow save rest before the next one, then sends the newest state', async () => {
    const sent: Partial<SessionState>[] = [];
    const stop = followSession(async (s) => {
      sent.push(s);
      await new Promise((r) => setTimeout(r, 60));
    }, 0);
    const coin = asset('coin');
    const hero = asset('hero');
    assetList.set([coin]);
    await flush();
    assetList.set([coin, hero]);
    // The first save is over by now; the next waits a multiple of its time.
    await new Promise((r) => setTimeout(r, 100));
    expect(sent).toEqual([{ assets: [coin] }]);
    await vi.waitFor(() => expect(sent).toHaveLength(2), { timeout: 5000 });
    expect(sent[1]).toEqual({ assets: [coin, hero] });
    stop();
  });

  it('while a scan adds records, sends the list once and holds the rest until the scan has ended', async () => {
    const sent: Partial<SessionState>[] = [];
    let scanning = true;
    const stop = followSession(async (s) => void sent.push(s), 5, undefined, () => scanning);
    const [coin, hero, raptor] = ['coin', 'hero', 'raptor'].map(asset);
    assetList.set([coin]);
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    assetList.set([coin, hero]);
    activeAsset.set(hero);
    await new Promise((r) => setTimeout(r, 40));
    // Other changes still go out; the grown list waits.
    expect(sent).toEqual([{ assets: [coin] }, { activeId: 'hero' }]);
    assetList.set([coin, hero, raptor]);
    await new Promise((r) => setTimeout(r, 40));
    expect(sent).toHaveLength(2);
    scanning = false;
    await vi.waitFor(() => expect(sent).toHaveLength(3));
    expect(sent[2]).toEqual({ assets: [coin, hero, raptor] });
    stop();
  });

  it('goes on after a failed request', async () => {
    const sent: Partial<SessionState>[] = [];
    const stop = followSession(async (s) => {
      sent.push(s);
      if (sent.length === 1) throw new Error('back end gone');
    }, 0);
    const errors = console.error;
    console.error = () => {};
    try {
      assetList.set([asset('coin')]);
      await flush();
      activeAsset.set(get(assetList)[0]);
      await flush();
    } finally {
      console.error = errors;
    }
    expect(sent).toEqual([{ assets: [asset('coin')] }, { activeId: 'coin' }]);
    stop();
  });

  it('sends what is still gathering when the page goes away, and only once', async () => {
    const sent: [Partial<SessionState>, boolean | undefined][] = [];
    const page = new EventTarget();
    const stop = followSession(async (s, leaving) => void sent.push([s, leaving]), 60_000, page);
    activeAsset.set(asset('hero'));
    page.dispatchEvent(new Event('pagehide'));
    expect(sent).toEqual([[{ activeId: 'hero' }, true]]);
    page.dispatchEvent(new Event('pagehide'));
    expect(sent).toHaveLength(1);
    stop();
  });
});
