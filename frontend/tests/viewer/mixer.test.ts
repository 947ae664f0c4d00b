import { describe, expect, it } from 'vitest';
import { addedTrack, baseTrack, nextTrackId, syncMixerRows, type TrackEntryLike } from '../../src/viewer/mixer';

function entry(name: string | null, duration: number, trackTime: number): TrackEntryLike {
  return { animation: name === null ? null : { name, duration }, trackTime, timeScale: 1, alpha: 1 };
}

function stateOf(entries: Record<number, TrackEntryLike>) {
  return { getCurrent: (track: number) => entries[track] ?? null };
}

describe('track mixer', () => {
  it('hands out one more than the largest id', () => {
    expect(nextTrackId([])).toBe(0);
    expect(nextTrackId([baseTrack(), addedTrack(2)])).toBe(3);
  });

  it('pushes speed and alpha from its rows and pause from the player list', () => {
    const rows = [{ ...baseTrack(), speed: 1.5, alpha: 0.4 }, { ...addedTrack(1), speed: 2 }];
    const playerRows = [rows[0], { ...rows[1], paused: true }];
    const e0 = entry('run', 2, 0.5);
    const e1 = entry('aim', 1, 0);
    const next = syncMixerRows(playerRows, rows, stateOf({ 0: e0, 1: e1 }), null);
    expect([e0.timeScale, e0.alpha, e1.timeScale]).toEqual([1.5, 0.4, 0]);
    expect(next?.map((r) => [r.name, r.paused, r.progress])).toEqual([
      ['run', false, 0.25],
      ['aim', true, 0],
    ]);
  });

  it('reads "Empty" and progress 0 without an entry or with a zero-length animation', () => {
    const rows = [baseTrack(), addedTrack(1)];
    const next = syncMixerRows(rows, rows, stateOf({ 0: entry('pose', 0, 3) }), null);
    expect(next?.map((r) => [r.name, r.progress])).toEqual([
      ['pose', 0],
      ['Empty', 0],
    ]);
  });

  it('leaves a scrubbed row\'s progress alone and reports no change when nothing moved', () => {
    const rows = [{ ...baseTrack(), name: 'run', progress: 0.9 }];
    expect(syncMixerRows(rows, rows, stateOf({ 0: entry('run', 2, 0.5) }), 0)).toBeNull();
    const after = syncMixerRows(rows, rows, stateOf({ 0: entry('run', 2, 0.5) }), null);
    expect(after?.[0].progress).toBe(0.25);
    expect(syncMixerRows(after!, after!, stateOf({ 0: entry('run', 2, 0.51) }), null)).toBeNull();
  });

  it('reports no change when only the progress of a folded row moved', () => {
    const folded = [{ ...baseTrack(), name: 'run', progress: 0.25 }];
    const state = stateOf({ 0: entry('run', 2, 1.5) });
    expect(syncMixerRows(folded, folded, state, null, (r) => r.expanded)).toBeNull();
    const open = [{ ...folded[0], expanded: true }];
    expect(syncMixerRows(open, open, state, null, (r) => r.expanded)?.[0].progress).toBe(0.75);
  });
});
