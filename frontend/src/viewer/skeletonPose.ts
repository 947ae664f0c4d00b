// How a runtime line turns the animated skeleton into world positions. From
// 4.2 on a skeleton carries physics: it keeps its own clock, and every world
// update says whether physics steps on, restarts from the current pose, or
// only re-applies where it already stands. Older lines take no argument.

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type RuntimeObject = any;

export type PhysicsStep = 'update' | 'reset' | 'pose';

export interface SkeletonPose {
  readonly hasPhysics: boolean;
  // Moves the skeleton's clock, which physics measures its steps by.
  advance(skeleton: RuntimeObject, seconds: number): void;
  updateWorld(skeleton: RuntimeObject, step: PhysicsStep): void;
}

const withoutPhysics: SkeletonPose = {
  hasPhysics: false,
  advance() {},
  updateWorld(skeleton) {
    skeleton.updateWorldTransform();
  },
};

export function skeletonPoseFor(spine: RuntimeObject): SkeletonPose {
  const physics = spine?.Physics;
  if (typeof physics?.update !== 'number') return withoutPhysics;
  return {
    hasPhysics: true,
    advance(skeleton, seconds) {
      skeleton.update(seconds);
    },
    updateWorld(skeleton, step) {
      skeleton.updateWorldTransform(physics[step]);
    },
  };
}

// True when at least one track plays and every playing track is paused: the
// picture is meant to stand still, so physics must not swing on.
export function tracksHeld(state: RuntimeObject): boolean {
  let playing = false;
  for (const entry of state?.tracks ?? []) {
    if (!entry) continue;
    playing = true;
    if (entry.timeScale !== 0) return false;
  }
  return playing;
}

// The physics step of one frame: a pending restart wins, then a held pose.
export function frameStep(resetPending: boolean, held: boolean): PhysicsStep {
  if (resetPending) return 'reset';
  return held ? 'pose' : 'update';
}
