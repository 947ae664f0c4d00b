// The bounds of what an animation covers, on the real runtimes and exports:
// every frame the state machine plays lies inside them, they reach beyond
// the setup pose where the animation does, and the live skeleton is left as
// it was.
import { describe, expect, it } from 'vitest';
// @ts-expect-error the 3.8 build's typings describe a global namespace
import spine38 from '@byhuz/spine-ts/build/spine-webgl.js';
import * as spine40 from 'spine-webgl-40';
import * as spine42 from 'spine-webgl-42';
import { animationBounds } from '../../src/viewer/animationBounds';
import { skeletonPoseFor } from '../../src/viewer/skeletonPose';
import type { Bounds } from '../../src/viewer/camera';

import boy38Json from '../../../../shared/fixtures/spine/3.8/spineboy/spineboy-pro.json?raw';
import boy38Atlas from '../../../../shared/fixtures/spine/3.8/spineboy/spineboy.atlas?raw';
import boy40Json from '../../../../shared/fixtures/spine/4.0/spineboy/spineboy-pro.json?raw';
import boy40Atlas from '../../../../shared/fixtures/spine/4.0/spineboy/spineboy.atlas?raw';
import boy42Json from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy-pro.json?raw';
import boy42Atlas from '../../../../shared/fixtures/spine/4.2/spineboy/spineboy.atlas?raw';
import potJson from '../../../../shared/fixtures/spine/4.2/cloud-pot/cloud-pot.json?raw';
import potAtlas from '../../../../shared/fixtures/spine/4.2/cloud-pot/cloud-pot.atlas?raw';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Runtime = any;

function loadSkeleton(spine: Runtime, skeletonText: string, atlasText: string) {
  const fake = (page: { width: number; height: number }) => new spine.FakeTexture({ width: page.width || 1024, height: page.height || 1024 });
  // 3.8 asks a loader for each page; 4.x takes the textures afterwards.
  const atlas = spine.TextureAtlas.length >= 2 ? new spine.TextureAtlas(atlasText, () => fake({ width: 1024, height: 1024 })) : new spine.TextureAtlas(atlasText);
  if (spine.TextureAtlas.length < 2) for (const page of atlas.pages) page.setTexture(fake(page));
  const data = new spine.SkeletonJson(new spine.AtlasAttachmentLoader(atlas)).readSkeletonData(JSON.parse(skeletonText));
  const skeleton = new spine.Skeleton(data);
  const state = new spine.AnimationState(new spine.AnimationStateData(data));
  skeleton.setToSetupPose();
  skeletonPoseFor(spine).updateWorld(skeleton, 'reset');
  return { skeleton, state };
}

function boundsOf(spine: Runtime, skeleton: Runtime): Bounds {
  const offset = new spine.Vector2();
  const size = new spine.Vector2();
  skeleton.getBounds(offset, size, []);
  return { x: offset.x, y: offset.y, width: size.x, height: size.y };
}

// Plays the state as the frame loop does for `seconds` at 60 frames a second
// and answers the bounds of every frame.
function played(spine: Runtime, skeleton: Runtime, state: Runtime, seconds: number): Bounds[] {
  const pose = skeletonPoseFor(spine);
  const frames: Bounds[] = [];
  for (let i = 0; i < seconds * 60; i++) {
    state.update(1 / 60);
    pose.advance(skeleton, 1 / 60);
    state.apply(skeleton);
    pose.updateWorld(skeleton, i === 0 ? 'reset' : 'update');
    frames.push(boundsOf(spine, skeleton));
  }
  return frames;
}

// `inner` lies in `outer`, give or take `slack` world units.
function contains(outer: Bounds, inner: Bounds, slack: number): boolean {
  return (
    inner.x >= outer.x - slack &&
    inner.y >= outer.y - slack &&
    inner.x + inner.width <= outer.x + outer.width + slack &&
    inner.y + inner.height <= outer.y + outer.height + slack
  );
}

describe('animationBounds', () => {
  it.each([
    ['3.8', spine38, boy38Json, boy38Atlas],
    ['4.0', spine40, boy40Json, boy40Atlas],
    ['4.2', spine42, boy42Json, boy42Atlas],
  ])('holds every frame of %s spineboy "jump", which rises far above its setup pose', (_line, spine, json, atlas) => {
    const { skeleton, state } = loadSkeleton(spine, json, atlas);
    const setup = boundsOf(spine, skeleton);
    expect(animationBounds(spine, skeleton, state)).toEqual(setup);

    state.setAnimation(0, 'jump', true);
    const bones = skeleton.bones.map((b: Runtime) => [b.worldX, b.worldY]);
    const b = animationBounds(spine, skeleton, state)!;
    // Measuring leaves the skeleton on screen where it stood.
    expect(skeleton.bones.map((bone: Runtime) => [bone.worldX, bone.worldY])).toEqual(bones);
    expect(b.y + b.height).toBeGreaterThan(setup.y + setup.height + setup.height * 0.3);
    const duration = state.getCurrent(0).animation.duration;
    for (const frame of played(spine, skeleton, state, duration)) expect(contains(b, frame, setup.height * 0.01), JSON.stringify({ b, frame })).toBe(true);
  });

  it("takes the second track and cloud-pot's physics into account", () => {
    const { skeleton, state } = loadSkeleton(spine42, potJson, potAtlas);
    const names = skeleton.data.animations.map((a: Runtime) => a.name);
    state.setAnimation(0, names[0], true);
    if (names.length > 1) state.setAnimation(1, names[names.length - 1], true);
    const b = animationBounds(spine42, skeleton, state)!;
    const longest = Math.max(...state.tracks.filter(Boolean).map((e: Runtime) => e.animation.duration));
    const slack = b.height * 0.02;
    for (const frame of played(spine42, skeleton, state, longest * 2)) expect(contains(b, frame, slack)).toBe(true);
  });

  it('leaves hidden slots out and answers null for a skin that shows nothing', () => {
    const { skeleton, state } = loadSkeleton(spine42, boy42Json, boy42Atlas);
    const all = animationBounds(spine42, skeleton, state)!;
    const slots = skeleton.slots.map((s: Runtime) => s.data.name);
    expect(animationBounds(spine42, skeleton, state, { hiddenSlots: slots })).toBeNull();
    const some = animationBounds(spine42, skeleton, state, { hiddenSlots: ['gun', 'front-fist'] })!;
    expect(some.width * some.height).toBeLessThan(all.width * all.height);
  });
});
