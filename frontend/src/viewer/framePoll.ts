// Following a player frame by frame from the page's chrome (a readout, the
// mixer's rows). While there is no player, its canvas is hidden or an export
// holds its loop, the poll slows to a few looks a second: a frame callback
// alone keeps the page's compositor producing frames, which cost an export as
// much as the frames it draws, and delay every change of an idle page on a
// software renderer.
const HELD_POLL_MS = 250;

// True while a player gives nothing to follow frame by frame: there is none,
// an export holds its loop, or its canvas is hidden.
export function nothingToFollow(player: { loopIsHeld: boolean; isParked: boolean } | null | undefined): boolean {
  return !player || player.loopIsHeld || player.isParked;
}

// Calls `tick` on every display frame, or every HELD_POLL_MS with `held`
// set while `held()` answers true; answers the stop.
export function pollFrames(tick: (now: number, held: boolean) => void, held: () => boolean): () => void {
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const next = () => {
    if (held()) timer = setTimeout(onHeld, HELD_POLL_MS);
    else frame = requestAnimationFrame(onFrame);
  };
  const onFrame = (now: number) => {
    tick(now, false);
    next();
  };
  const onHeld = () => {
    tick(performance.now(), true);
    next();
  };
  next();
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
