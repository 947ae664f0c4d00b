// Rows of the track mixer and their sync with the runtime's track entries.
import type { MixerTrack } from '../shell/stores';

export function baseTrack(): MixerTrack {
  return { id: 0, name: 'Base Track', alpha: 1, speed: 1, paused: false, expanded: false, progress: 0 };
}

export function addedTrack(id: number): MixerTrack {
  return { id, name: 'Empty', alpha: 1, speed: 1, paused: false, expanded: true, progress: 0 };
}

// One more than the largest id, so a deleted id is never handed out again
// while a higher one exists.
export function nextTrackId(rows: readonly MixerTrack[]): number {
  return rows.length === 0 ? 0 : Math.max(...rows.map((r) => r.id)) + 1;
}

export interface TrackEntryLike {
  animation: { name: string; duration: number } | null;
  trackTime: number;
  timeScale: number;
  alpha: number;
}

export interface AnimationStateLike {
  getCurrent(track: number): TrackEntryLike | null;
}

export function trackProgress(entry: TrackEntryLike | null): number {
  const d = entry?.animation?.duration ?? 0;
  if (!entry?.animation || !(d > 0)) return 0;
  return (entry.trackTime % d) / d;
}

// Pushes speed, alpha and pause into the entries and reads back names and
// progress. The pause flag comes from the player's list (outside toggles land
// there); speed and alpha from the mixer's own rows. Returns the new rows, or
// null when nothing visible changed: progress counts only for rows whose
// timeline `progressShown` says is on screen.
export function syncMixerRows(
  playerRows: readonly MixerTrack[],
  rows: readonly MixerTrack[],
  state: AnimationStateLike,
  scrubbingId: number | null,
  progressShown: (row: MixerTrack) => boolean = () => true,
): MixerTrack[] | null {
  // Runs every frame: no new list unless a row changed.
  let next: MixerTrack[] | null = null;
  for (let i = 0; i < playerRows.length; i++) {
    const p = playerRows[i];
    const r = rows[i] ?? p;
    const entry = state.getCurrent(r.id);
    const name = entry?.animation?.name ?? 'Empty';
    const progress = trackProgress(entry);
    if (entry) {
      entry.alpha = r.alpha;
      entry.timeScale = p.paused ? 0 : r.speed;
    }
    const scrubbing = scrubbingId === r.id;
    let row = r;
    if (p.paused !== r.paused || name !== r.name || (!scrubbing && progressShown(r) && Math.abs(r.progress - progress) > 0.01)) {
      row = { ...r, paused: p.paused, name, progress: scrubbing ? r.progress : progress };
    }
    if (!next && row !== r) next = playerRows.slice(0, i).map((q, j) => rows[j] ?? q);
    if (next) next.push(row);
  }
  return next;
}
