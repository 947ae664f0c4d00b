// Draws a small picture of an asset's skeleton with the runtime of its line:
// the setup pose, or the first frame of its first animation when the setup
// pose shows nothing, fitted into a square. Each picture has a canvas and a
// WebGL context of its own, released as soon as the PNG is made, so the
// viewer's context and drawing kits are never touched.
import type { SpineMetadata } from '../bridge/records';
import { loadSpineRuntime, runtimeLineFor, type SpineRuntime } from './runtimeLoader';
import { requestFiles, type AssetFiles } from './assetFetch';
import { urlBaseOf, patchSkeletonJson } from './assetFiles';
import { getAssetViewState } from './viewState';
import { atlasMarksPma } from './pageImageCheck';
import { skeletonBounds } from './animationBounds';
import type { Bounds } from './camera';
import { extendRegionLookup } from './SpinePlayer38';
import { applyAtlasFilters } from './playerBase';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type RuntimeObject = any;

// Pixels on each side of the stored picture (rows show it at a third of that).
export const THUMBNAIL_SIZE = 96;
// Room left around the skeleton, as a share of the side.
const MARGIN = 0.08;


// A pose worth a picture covers some area.
function drawnBounds(spine: SpineRuntime, skeleton: RuntimeObject): Bounds | null {
  const b = skeletonBounds(spine, skeleton);
  return b && b.width > 0 && b.height > 0 ? b : null;
}

function updateWorld(spine: SpineRuntime, skeleton: RuntimeObject): void {
  if (spine.Physics) skeleton.updateWorldTransform(spine.Physics.update);
  else skeleton.updateWorldTransform();
}

// The pose to draw and its bounds: setup, else the first animation's first frame.
function posedSkeleton(spine: SpineRuntime, data: RuntimeObject): { skeleton: RuntimeObject; bounds: Bounds } | null {
  const skeleton = new spine.Skeleton(data);
  skeleton.setToSetupPose();
  updateWorld(spine, skeleton);
  let bounds = drawnBounds(spine, skeleton);
  if (!bounds && data.animations?.length) {
    const state = new spine.AnimationState(new spine.AnimationStateData(data));
    state.setAnimation(0, data.animations[0].name, false);
    state.update(0);
    state.apply(skeleton);
    updateWorld(spine, skeleton);
    bounds = drawnBounds(spine, skeleton);
  }
  return bounds ? { skeleton, bounds } : null;
}

function readSkeleton(spine: SpineRuntime, asset: SpineMetadata, raw: string | Uint8Array, loader: RuntimeObject, line: string): RuntimeObject {
  const bytes = raw instanceof Uint8Array ? raw : null;
  if (asset.isBinary && !(bytes && bytes[0] === 123)) return new spine.SkeletonBinary(loader).readSkeletonData(bytes);
  const text = bytes ? new TextDecoder('utf-8').decode(bytes) : (raw as string);
  if (line !== '3.8') return new spine.SkeletonJson(loader).readSkeletonData(text);
  // 3.8 exports need the same repairs the 3.8 player makes.
  const parsed = JSON.parse(text);
  patchSkeletonJson(parsed);
  return new spine.SkeletonJson(loader).readSkeletonData(parsed);
}

// Premultiplied alpha as the viewer would choose it for this asset.
async function choosePma(asset: SpineMetadata, line: string, atlasText: string, files: AssetFiles, pageUrls: string[]): Promise<boolean> {
  const saved = getAssetViewState(asset.id, asset);
  if (saved.pmaChosen === true && typeof saved.pma === 'boolean') return saved.pma;
  if (atlasMarksPma(line, atlasText, asset.atlasFile?.name)) return true;
  return line === '3.8' ? files.pagesPremultiplied(pageUrls) : false;
}

// The PNG of `asset`'s picture; rejects when any file or step fails.
export async function renderThumbnail(asset: SpineMetadata): Promise<Blob> {
  const line = runtimeLineFor(asset.version);
  if (!line) throw new Error(`no runtime for version ${asset.version}`);
  const spine = await loadSpineRuntime(asset.version);
  if (!spine) throw new Error(`the ${line} runtime did not load`);
  const files = requestFiles(asset, line);
  const [atlasText, skeletonFile, pages] = await Promise.all([files.atlasText, files.skeleton, files.pages]);
  const bitmaps: ImageBitmap[] = [];
  const pageUrls: string[] = [];
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = THUMBNAIL_SIZE;
  const gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: true, preserveDrawingBuffer: true, antialias: true }) as WebGLRenderingContext | null;
  const held: { dispose(): void }[] = [];
  try {
    if (!gl) throw new Error('no WebGL context for the picture');
    const webgl = line === '3.8' ? spine.webgl : spine;
    const context = new webgl.ManagedWebGLRenderingContext(gl);
    let atlas: RuntimeObject;
    if (line === '3.8') {
      const textures = new Map<string, RuntimeObject>();
      for (const page of pages) {
        const bitmap = await files.image(page.url);
        bitmaps.push(bitmap);
        pageUrls.push(page.url);
        textures.set(page.name, new webgl.GLTexture(context, bitmap));
      }
      const first = textures.values().next().value;
      atlas = new spine.TextureAtlas(atlasText, (name: string) => textures.get(name) ?? first);
      extendRegionLookup(atlas);
    } else {
      atlas = new spine.TextureAtlas(atlasText);
      const folder = urlBaseOf(files.atlasUrl);
      for (const page of atlas.pages) {
        const bitmap = await files.image(folder + page.name);
        bitmaps.push(bitmap);
        pageUrls.push(folder + page.name);
        page.setTexture(new webgl.GLTexture(context, bitmap));
      }
    }
    held.push(atlas);
    applyAtlasFilters(gl, atlas.pages);
    const pma = await choosePma(asset, line, atlasText, files, pageUrls);
    const data = readSkeleton(spine, asset, skeletonFile, new spine.AtlasAttachmentLoader(atlas), line);
    const posed = posedSkeleton(spine, data);
    if (!posed) throw new Error('the skeleton shows nothing to picture');
    const renderer = new webgl.SceneRenderer(canvas, context, true);
    held.push(renderer);
    const { bounds } = posed;
    const camera = renderer.camera;
    camera.position.x = bounds.x + bounds.width / 2;
    camera.position.y = bounds.y + bounds.height / 2;
    camera.zoom = Math.max(bounds.width, bounds.height) / (THUMBNAIL_SIZE * (1 - 2 * MARGIN));
    camera.viewportWidth = camera.viewportHeight = THUMBNAIL_SIZE;
    camera.update();
    gl.viewport(0, 0, THUMBNAIL_SIZE, THUMBNAIL_SIZE);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    renderer.begin();
    renderer.drawSkeleton(posed.skeleton, pma);
    renderer.end();
    return await new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the picture could not be encoded'))), 'image/png'),
    );
  } finally {
    for (const item of held.reverse()) {
      try {
        item.dispose();
      } catch {
        // The context goes below anyway.
      }
    }
    for (const bitmap of bitmaps) bitmap.close();
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  }
}
