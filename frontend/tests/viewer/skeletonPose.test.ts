// The world-transform rules of each line, run on the real runtimes and real
// exports: 4.2 refuses a world update without a physics step, and cloud-pot's
// physics must swing while playing, hold while paused and restart on reset.
import { describe, expect, it } from 'vitest';
import * as spine41 from 'spine-webgl-41';
import * as spine42 from 'spine-webgl-42';
import { frameStep, skeletonPoseFor, tracksHeld } from '../../src/viewer/skeletonPose';

import boy41Json from '../../../../shared/fixtures/spine/4.1/spineboy/spineboy-pro.json?raw';
import boy41Atlas from '../../../../shared/fixtures/spine/4.1/spineboy/spineboy.atlas?raw';
import boy42Json from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy-pro.json?raw';
import boy42Atlas from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy.atlas?raw';
import potJson from '../../../../shared/fixtures/spine/4.2/cloud-pot/cloud-pot.json?raw';
import potAtlas from '../../../../shared/fixtures/spine/4.2/cloud-pot/cloud-pot.atlas?raw';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
function loadSkeleton(spine: any, skeletonText: string, atlasText: string) {
  const atlas = new spine.TextureAtlas(atlasText);
  // Meshes of the older lines read their page size from the texture's image.
  for (const page of atlas.pages) page.setTexture(new spine.FakeTexture({ width: page.width, height: page.height }));
  const json = new spine.SkeletonJson(new spine.AtlasAttachmentLoader(atlas));
  const data = json.readSkeletonData(JSON.parse(skeletonText));
  const skeleton = new spine.Skeleton(data);
  const state = new spine.AnimationState(new spine.AnimationStateData(data));
  skeleton.setToSetupPose();
  return { skeleton, state };
}

// The player's frame, without the drawing.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
function frame(pose: ReturnType<typeof skeletonPoseFor>, skeleton: any, state: any, dt: number, reset = false) {
  const held = tracksHeld(state);
  state.update(dt);
  if (!held) pose.advance(skeleton, dt);
  state.apply(skeleton);
  pose.updateWorld(skeleton, frameStep(reset, held));
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const offsets = (skeleton: any): number[] =>
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  skeleton.physicsConstraints.flatMap((c: any) => [c.xOffset, c.yOffset, c.rotateOffset, c.scaleOffset]);
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const worldXY = (skeleton: any): number[] => skeleton.bones.flatMap((b: any) => [b.worldX, b.worldY]);

describe('skeletonPoseFor', () => {
  it.each([
    ['4.1', spine41, false, boy41Json, boy41Atlas],
    ['4.2', spine42, true, boy42Json, boy42Atlas],
  ])('poses a %s spineboy through its own world-update rule', (_line, spine, physics, json, atlas) => {
    const pose = skeletonPoseFor(spine);
    expect(pose.hasPhysics).toBe(physics);
    const { skeleton, state } = loadSkeleton(spine, json, atlas);
    state.setAnimation(0, 'walk', true);
    const before = worldXY(skeleton);
    for (const step of ['reset', 'update', 'pose'] as const) {
      state.update(0.1);
      pose.advance(skeleton, 0.1);
      state.apply(skeleton);
      pose.updateWorld(skeleton, step);
    }
    expect(worldXY(skeleton)).not.toEqual(before);
  });

  it("swings cloud-pot's physics while playing, holds it while paused and restarts it on reset", () => {
    const pose = skeletonPoseFor(spine42);
    const { skeleton, state } = loadSkeleton(spine42, potJson, potAtlas);
    expect(skeleton.physicsConstraints.length).toBeGreaterThan(0);
    const entry = state.setAnimation(0, 'pot-moving-followed-by-rain', true);
    frame(pose, skeleton, state, 1 / 60, true);
    expect(offsets(skeleton).every((v) => v === 0)).toBe(true);

    const seen: string[] = [];
    for (let i = 0; i < 60; i++) {
      frame(pose, skeleton, state, 1 / 60);
      seen.push(offsets(skeleton).join());
    }
    expect(new Set(seen).size).toBeGreaterThan(30);
    expect(offsets(skeleton).some((v) => Math.abs(v) > 1e-3)).toBe(true);

    entry.timeScale = 0;
    frame(pose, skeleton, state, 1 / 60);
    const heldPose = worldXY(skeleton);
    const heldOffsets = offsets(skeleton);
    for (let i = 0; i < 10; i++) frame(pose, skeleton, state, 1 / 60);
    expect(worldXY(skeleton)).toEqual(heldPose);
    expect(offsets(skeleton)).toEqual(heldOffsets);

    entry.timeScale = 1;
    frame(pose, skeleton, state, 1 / 60, true);
    expect(offsets(skeleton).every((v) => v === 0)).toBe(true);
  });
});

describe('tracksHeld', () => {
  it.each([
    ['no track', [], false],
    ['one playing track', [{ timeScale: 1 }], false],
    ['every track paused', [{ timeScale: 0 }, null, { timeScale: 0 }], true],
    ['one of two paused', [{ timeScale: 0 }, { timeScale: 0.5 }], false],
  ])('%s', (_label, tracks, held) => {
    expect(tracksHeld({ tracks, timeScale: 1 })).toBe(held);
  });
});
