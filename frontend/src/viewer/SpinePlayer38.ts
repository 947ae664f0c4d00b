// Player for the 3.8 runtime line: its own shader, batcher and projection,
// page images requested one by one from the atlas text.
import type { SpineMetadata } from '../bridge/records';
import type { SpineRuntime } from './runtimeLoader';
import { CONTEXT_ATTRIBUTES, SpinePlayerBase, applyAtlasFilters, blendSeparately, type RuntimeObject } from './playerBase';
import { viewRect } from './camera';
import { atlasExpectedSize, findPagePath, patchSkeletonJson } from './assetFiles';
import { LoadedAssets, takeAssetFiles, type AssetFiles } from './assetFetch';
import { emitLog } from './log';
import { baseName } from './loadProblems';
import { atlasMarksPma } from './pageImageCheck';
import { atlasTextureBytes, parsedDataBytes } from './assetCache';
import { drawingKit } from './drawingKits';
import { BOUNDS_COLOUR, anyDebugLayer, configureDebugRenderer, needsDebugRenderer } from './debugDraw';


const NO_CONTEXT = 'Could not create WebGL context. Spine 3.8 requires WebGL support.';

// A region missing under its exact name is tried again without the blanks
// around it (exports sometimes carry a trailing space in attachment paths).
export function extendRegionLookup(atlas: { findRegion(name: string): unknown }): void {
  const exact = atlas.findRegion.bind(atlas);
  atlas.findRegion = (name: string) => {
    const found = exact(name);
    if (found || !name) return found;
    const trimmed = name.trim();
    return trimmed !== name ? exact(trimmed) : found;
  };
}

// The 3.8 batcher sets one blend function for colour and alpha; route it
// through the separate form every line uses.
function separateAlphaInBatcher(batcher: RuntimeObject, gl: WebGLRenderingContext): void {
  const begin = batcher.begin.bind(batcher);
  batcher.begin = (shader: RuntimeObject) => {
    begin(shader);
    blendSeparately(gl, batcher.srcBlend, batcher.dstBlend);
  };
  batcher.setBlendMode = (src: number, dst: number) => {
    if (batcher.isDrawing && (src !== batcher.srcBlend || dst !== batcher.dstBlend)) batcher.flush();
    batcher.srcBlend = src;
    batcher.dstBlend = dst;
    if (batcher.isDrawing) blendSeparately(gl, src, dst);
  };
}

export class SpinePlayer38 extends SpinePlayerBase {
  shader: RuntimeObject;
  batcher: RuntimeObject;
  skeletonRenderer: RuntimeObject;
  mvp: RuntimeObject;

  constructor(spine: SpineRuntime, canvas: HTMLCanvasElement, onCameraChange: (() => void) | null) {
    super(spine, canvas, onCameraChange);
    const gl = (canvas.getContext('webgl', CONTEXT_ATTRIBUTES) ?? canvas.getContext('experimental-webgl', CONTEXT_ATTRIBUTES)) as WebGLRenderingContext | null;
    if (!gl) {
      emitLog('error', NO_CONTEXT);
      throw new Error(NO_CONTEXT);
    }
    const webgl = spine.webgl;
    const kit = drawingKit(canvas, spine, () => {
      const info = gl.getExtension('WEBGL_debug_renderer_info');
      console.log('[Spine 3.8] WebGL renderer:', gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
      console.log('[Spine 3.8] WebGL vendor:', gl.getParameter(info ? info.UNMASKED_VENDOR_WEBGL : gl.VENDOR));
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      const shader = webgl.Shader.newTwoColoredTextured(gl);
      const batcher = new webgl.PolygonBatcher(gl);
      separateAlphaInBatcher(batcher, gl);
      return {
        shader,
        batcher,
        skeletonRenderer: new webgl.SkeletonRenderer(gl),
        dispose: () => {
          shader.dispose();
          batcher.dispose();
        },
      };
    });
    this.gl = gl;
    this.assetManager = new LoadedAssets();
    this.mvp = new webgl.Matrix4();
    this.shader = kit.shader;
    this.batcher = kit.batcher;
    this.skeletonRenderer = kit.skeletonRenderer;
    this.listenToCamera();
  }

  protected startLoading(asset: SpineMetadata): void {
    void this.loadFiles(asset, takeAssetFiles(asset, '3.8'));
  }

  private async loadFiles(asset: SpineMetadata, files: AssetFiles): Promise<void> {
    const skeleton = await this.awaitFile(files.skeleton, 'skeleton file');
    if (skeleton === null) return;
    const atlasText = await this.awaitFile(files.atlasText, 'atlas file');
    if (atlasText === null) return;
    // 3.8 atlases do not say whether their pages are premultiplied; the
    // official exports put it in the file name, and failing that the page
    // texels tell (the user's toggle wins over both).
    const named = atlasMarksPma('3.8', atlasText, asset.atlasFile?.name);
    const chosen = this.pmaChosen();
    this.isPMA = chosen ? !!this.savedSettings?.pma : named;
    const am: LoadedAssets = this.assetManager;
    const webgl = this.spine.webgl;
    // Each page image under the name the atlas gives it.
    const pages = new Map<string, string>();
    const bitmaps: ImageBitmap[] = [];
    const urls: string[] = [];
    for (const page of await files.pages) {
      const bitmap = await this.awaitFile(files.image(page.url), 'page image', asset);
      if (bitmap === null || !this.gl) return;
      bitmaps.push(bitmap);
      urls.push(page.url);
      if (page.name) pages.set(page.name, page.url);
      am.textures.set(page.url, new webgl.GLTexture(this.gl, bitmap));
    }
    am.holdImages(bitmaps);
    let decided = named;
    if (!chosen && !named) {
      decided = await files.pagesPremultiplied(urls);
      if (this.isDestroyed) return;
    }
    if (!chosen) {
      this.isPMA = decided;
      this.onPmaDecided?.(decided);
    }
    this.setUp(asset, atlasText, skeleton, pages, decided);
  }

  private setUp(asset: SpineMetadata, atlasText: string, skeleton: string | Uint8Array, pages: Map<string, string>, decidedPma: boolean): void {
    const spine = this.spine;
    try {
      const size = atlasExpectedSize(atlasText);
      console.log(`[Atlas Parser] Expected: ${size.width}x${size.height}`);
      const atlas = new spine.TextureAtlas(atlasText, (name: string) => this.pageTexture(name, pages));
      extendRegionLookup(atlas);
      applyAtlasFilters(this.gl as WebGLRenderingContext, atlas.pages);
      const loader = new spine.AtlasAttachmentLoader(atlas);
      const data = this.readSkeletonData(asset, skeleton, loader);
      this.useSkeletonData(data);
      const textureBytes = atlasTextureBytes(atlas);
      const am: LoadedAssets = this.assetManager;
      am.letGoOfImages(am.textures.values());
      this.keepInCache(asset, { skeletonData: data, atlasPma: decidedPma, textureBytes, dataBytes: parsedDataBytes(data) });
    } catch (err) {
      this.skeleton = null;
      this.state = null;
      emitLog('error', `[Spine 3.8] Critical Setup Error: ${String(err)} — check that ${baseName(asset.skelFile?.name || asset.id)} and its atlas come from one Spine 3.8 export and re-import`);
      console.error('[Spine 3.8] Critical Setup Error:', err);
      return;
    }
    this.becomeReady();
  }

  protected pmaFromAtlas(declared: boolean): boolean {
    return this.pmaChosen() ? !!this.savedSettings?.pma : declared;
  }

  protected useSkeletonData(data: RuntimeObject): void {
    this.adoptSkeletonData(data);
  }

  // The texture requested under the page's name, else the first loaded texture
  // whose path ends with the page's file name in any letter case.
  private pageTexture(name: string, pages: Map<string, string>): unknown {
    const textures = (this.assetManager as LoadedAssets).textures;
    const requested = pages.get(name);
    if (requested && textures.get(requested)) return textures.get(requested);
    const path = findPagePath(name, textures.keys());
    return path ? textures.get(path) : null;
  }

  private readSkeletonData(asset: SpineMetadata, raw: string | Uint8Array, loader: RuntimeObject): RuntimeObject {
    const spine = this.spine;
    const bytes = raw instanceof Uint8Array ? raw : null;
    if (asset.isBinary && !(bytes && bytes[0] === 123)) return new spine.SkeletonBinary(loader).readSkeletonData(bytes);
    const text = bytes ? new TextDecoder('utf-8').decode(bytes) : (raw as string);
    try {
      const parsed = JSON.parse(text);
      for (const note of patchSkeletonJson(parsed)) console.log(note);
      return new spine.SkeletonJson(loader).readSkeletonData(parsed);
    } catch (err) {
      console.warn('[Spine Player] JSON Patching failed, falling back to standard string load:', err);
      return new spine.SkeletonJson(loader).readSkeletonData(text);
    }
  }

  protected hasPose(): boolean {
    return !!this.state && !!this.skeleton;
  }

  updateCamera(): void {
    const cm = this.cameraManager;
    this.applyView(cm.x, cm.y, cm.zoom, this.canvas.width, this.canvas.height);
  }

  protected applyView(x: number, y: number, zoom: number, w: number, h: number): void {
    const gl = this.gl;
    if (!gl) return;
    const r = viewRect({ x, y, zoom }, w, h);
    this.mvp.ortho2d(r.x, r.y, r.width, r.height);
    gl.viewport(0, 0, w, h);
  }

  protected draw(gl: WebGLRenderingContext): void {
    const webgl = this.spine.webgl;
    this.shader.bind();
    this.shader.setUniformi(webgl.Shader.SAMPLER, 0);
    this.shader.setUniform4x4f(webgl.Shader.MVP_MATRIX, this.mvp.values);
    this.batcher.begin(this.shader);
    this.skeletonRenderer.premultipliedAlpha = this.isPMA;
    this.skeletonRenderer.draw(this.batcher, this.skeleton);
    this.batcher.end();
    this.shader.unbind();
    if (anyDebugLayer(this.debugLayers)) this.drawDebug(gl);
  }

  // The 3.8 line has no scene renderer: its debug renderer draws through a
  // shape batch and a colour shader, made the first time they are needed.
  private drawDebug(gl: WebGLRenderingContext): void {
    const webgl = this.spine.webgl;
    const kit = drawingKit(this.canvas, webgl.SkeletonDebugRenderer, () => {
      const shader = webgl.Shader.newColored(gl);
      const shapes = new webgl.ShapeRenderer(gl);
      return {
        shader,
        shapes,
        renderer: new webgl.SkeletonDebugRenderer(gl),
        dispose: () => {
          shader.dispose();
          shapes.dispose();
        },
      };
    });
    const layers = this.debugLayers;
    kit.shader.bind();
    kit.shader.setUniform4x4f(webgl.Shader.MVP_MATRIX, this.mvp.values);
    kit.shapes.begin(kit.shader);
    if (needsDebugRenderer(layers)) {
      configureDebugRenderer(kit.renderer, layers);
      kit.renderer.scale = this.cameraManager.zoom;
      kit.renderer.premultipliedAlpha = this.isPMA;
      kit.renderer.draw(kit.shapes, this.skeleton);
    }
    const b = layers.bounds ? this.bounds() : null;
    if (b) kit.shapes.rect(false, b.x, b.y, b.width, b.height, new this.spine.Color(...BOUNDS_COLOUR));
    kit.shapes.end();
    kit.shader.unbind();
  }

  protected missingAnimationText(name: string): string {
    return `Animation ${name} not found in 3.8 skeleton`;
  }

  protected inverseViewProjection(): ArrayLike<number> | null {
    if (!this.mvp) return null;
    const inverse = new this.spine.webgl.Matrix4();
    inverse.set(this.mvp.values);
    inverse.invert();
    return inverse.values;
  }

  protected regionVertices(attachment: RuntimeObject, slot: RuntimeObject, out: Float32Array): void {
    attachment.computeWorldVertices(slot.bone, out, 0, 2);
  }

  // Every slot under the point, topmost first.
  getAllSlotsAt(x: number, y: number): RuntimeObject[] {
    return this.slotsUnder(x, y, true);
  }

  // Shader and batcher belong to the canvas's drawing kit.
  protected releaseDrawing(): void {
    this.shader = null;
    this.batcher = null;
  }
}
