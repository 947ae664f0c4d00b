// The rectangle a skeleton covers over the whole of what it plays, so a view
// fitted to it keeps every frame in sight (a jump leaves its setup pose far
// behind). Works on every runtime line.
//
//   animationBounds(spine, skeleton, state, options?) → Bounds | null
//
// `spine` is the line's runtime module, `skeleton` the live skeleton (its
// skin, position and scale are used; it is never changed), `state` its
// AnimationState or null. Every track that holds an animation is applied as
// set (its alpha, looping, track 0 over the setup pose) at evenly spaced
// times across the longest of their durations, physics stepping along (4.2),
// and the union of the per-sample bounds is returned in skeleton world
// coordinates, y up. With no animation on any track it is the setup pose's
// bounds. Null when nothing is ever drawn (an empty skin).
import type { Bounds } from './camera';
import { skeletonPoseFor } from './skeletonPose';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type RuntimeObject = any;

export interface AnimationBoundsOptions {
  // Slots left out of the measure (hidden by the user: nothing is drawn there).
  hiddenSlots?: Iterable<string>;
  // Samples per second of animation time, and at most this many in all.
  rate?: number;
  maxSamples?: number;
}

// The rectangle the skeleton's current pose covers, or null when the runtime
// answers no finite one.
export function skeletonBounds(spine: RuntimeObject, skeleton: RuntimeObject): Bounds | null {
  const offset = new spine.Vector2();
  const size = new spine.Vector2();
  skeleton.getBounds(offset, size, []);
  const b = { x: offset.x, y: offset.y, width: size.x, height: size.y };
  return [b.x, b.y, b.width, b.height].every(Number.isFinite) ? b : null;
}

const RATE = 60;
const MAX_SAMPLES = 300;

interface Track {
  animation: RuntimeObject;
  loop: boolean;
  alpha: number;
  blend: number;
}

function tracksOf(spine: RuntimeObject, state: RuntimeObject): Track[] {
  const tracks: Track[] = [];
  const entries: RuntimeObject[] = state?.tracks ?? [];
  for (const entry of entries) {
    if (!entry?.animation) continue;
    // The lowest track lays its pose over the setup pose, as the state does.
    const blend = tracks.length === 0 ? spine.MixBlend.setup : (entry.mixBlend ?? spine.MixBlend.replace);
    tracks.push({ animation: entry.animation, loop: !!entry.loop, alpha: typeof entry.alpha === 'number' ? entry.alpha : 1, blend });
  }
  return tracks;
}

export function animationBounds(spine: RuntimeObject, skeleton: RuntimeObject, state: RuntimeObject | null, options: AnimationBoundsOptions = {}): Bounds | null {
  if (!skeleton?.data) return null;
  const pose = skeletonPoseFor(spine);
  // A skeleton of its own, so the one on screen keeps its pose and physics.
  const probe = new spine.Skeleton(skeleton.data);
  probe.x = skeleton.x;
  probe.y = skeleton.y;
  probe.scaleX = skeleton.scaleX;
  probe.scaleY = skeleton.scaleY;
  if (skeleton.skin) probe.setSkin(skeleton.skin);
  probe.setToSetupPose();
  const hidden = [...(options.hiddenSlots ?? [])].map((name) => probe.findSlot(name)).filter(Boolean);
  const tracks = tracksOf(spine, state);
  const duration = tracks.reduce((d, t) => Math.max(d, t.animation.duration || 0), 0);
  const rate = options.rate ?? RATE;
  const steps = tracks.length === 0 ? 0 : Math.max(1, Math.min(options.maxSamples ?? MAX_SAMPLES, Math.ceil(duration * rate)));
  // With physics a looping animation is measured twice over: the swing of
  // the first pass (from rest) and of the next (carried over the loop).
  const passes = pose.hasPhysics && tracks.some((t) => t.loop) ? 2 : 1;
  const dt = steps > 0 ? duration / steps : 0;
  const clipper = typeof spine.SkeletonClipping === 'function' ? new spine.SkeletonClipping() : null;
  const offset = new spine.Vector2();
  const size = new spine.Vector2();
  const temp: number[] = [];
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  const measure = () => {
    for (const slot of hidden) slot.setAttachment(null);
    probe.getBounds(offset, size, temp, clipper);
    if (![offset.x, offset.y, size.x, size.y].every(Number.isFinite)) return;
    minX = Math.min(minX, offset.x);
    minY = Math.min(minY, offset.y);
    maxX = Math.max(maxX, offset.x + size.x);
    maxY = Math.max(maxY, offset.y + size.y);
  };
  const posed = (time: number, last: number) => {
    // Each sample starts from the setup pose, so translucent upper tracks do
    // not pile up over the samples (physics keeps its motion through this).
    probe.setToSetupPose();
    for (const t of tracks) t.animation.apply(probe, last, time, t.loop, null, t.alpha, t.blend, spine.MixDirection.mixIn);
  };

  posed(0, 0);
  pose.updateWorld(probe, 'reset');
  measure();
  for (let pass = 0; pass < passes; pass++) {
    for (let i = 1; i <= steps; i++) {
      const time = pass * duration + i * dt;
      pose.advance(probe, dt);
      posed(time, time - dt);
      pose.updateWorld(probe, 'update');
      measure();
    }
  }
  if (!Number.isFinite(minX)) return null;
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}
