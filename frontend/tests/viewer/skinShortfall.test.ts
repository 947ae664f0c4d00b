// When the worn skin leaves out what another skin would show, on a real
// spineboy rearranged into skins the way skin-dressed exports are.
import { describe, expect, it } from 'vitest';
import * as spine41 from 'spine-webgl-41';
import { skinShortfall } from '../../src/viewer/skinShortfall';

import boyJson from '../../../../shared/fixtures/spine/4.1/spineboy/spineboy-pro.json?raw';
import boyAtlas from '../../../../shared/fixtures/spine/4.1/spineboy/spineboy.atlas?raw';

// spineboy whose default skin holds only the slots in `loose`, with a skin
// "head" of its head and a skin "full" of everything.
function dressed(loose: string[]) {
  const doc = JSON.parse(boyJson);
  const all = doc.skins[0].attachments;
  const pick = (slots: string[]) => Object.fromEntries(slots.filter((s) => all[s]).map((s) => [s, all[s]]));
  doc.skins = [
    { name: 'default', attachments: pick(loose) },
    { name: 'head', attachments: pick(['head', 'eye', 'mouth', 'goggles', 'neck']) },
    { name: 'full', attachments: all },
  ];
  for (const animation of Object.values(doc.animations) as Record<string, unknown>[]) delete animation.attachments;
  const atlas = new spine41.TextureAtlas(boyAtlas);
  for (const page of atlas.pages) page.setTexture(new spine41.FakeTexture({ width: page.width, height: page.height } as HTMLImageElement));
  const data = new spine41.SkeletonJson(new spine41.AtlasAttachmentLoader(atlas)).readSkeletonData(doc);
  return new spine41.Skeleton(data);
}

describe('skinShortfall', () => {
  it('is empty for an empty default skin and nothing once a skin is chosen', () => {
    const skeleton = dressed([]);
    expect(skinShortfall(skeleton)).toBe('empty');
    skeleton.setSkinByName('head');
    expect(skinShortfall(skeleton)).toBeNull();
  });

  it('finds a default skin of loose parts short, but not one that shows most of the figure', () => {
    expect(skinShortfall(dressed(['gun', 'front-fist']))).toBe('few');
    const most = JSON.parse(boyJson).slots.map((s: { name: string }) => s.name).slice(0, 40);
    expect(skinShortfall(dressed(most))).toBeNull();
  });

  it('has nothing to say about a skeleton with one skin', () => {
    const atlas = new spine41.TextureAtlas(boyAtlas);
    for (const page of atlas.pages) page.setTexture(new spine41.FakeTexture({ width: page.width, height: page.height } as HTMLImageElement));
    const data = new spine41.SkeletonJson(new spine41.AtlasAttachmentLoader(atlas)).readSkeletonData(JSON.parse(boyJson));
    expect(skinShortfall(new spine41.Skeleton(data))).toBeNull();
  });
});
