// Player for the 4.0, 4.1 and 4.2 runtime lines, drawing through the runtime's
// scene renderer and loading pages through its texture-atlas loader.
import type { SpineMetadata } from '../bridge/records';
import type { SpineRuntime } from './runtimeLoader';
import { CONTEXT_ATTRIBUTES, SpinePlayerBase, applyAtlasFilters, separateAlphaInContext, type RuntimeObject } from './playerBase';
import { atlasDeclaresPma, urlBaseOf } from './assetFiles';
import { LoadedAssets, takeAssetFiles, type AssetFiles } from './assetFetch';
import { runtimeLineFor } from './runtimeLoader';
import { emitLog } from './log';
import { skeletonReadText, unreadableFileText } from './loadProblems';
import { atlasTextureBytes, parsedDataBytes } from './assetCache';
import { drawingKit } from './drawingKits';
import { BOUNDS_COLOUR, configureDebugRenderer, needsDebugRenderer } from './debugDraw';

export class SpinePlayer4x extends SpinePlayerBase {
  sceneRenderer: RuntimeObject;
  // The runtime's managed context of this canvas (textures are made on it).
  private context: RuntimeObject;
  // 4.1 and 4.2 compute region corners from the slot, 4.0 from the bone.
  private readonly regionFromSlot: boolean;

  constructor(spine: SpineRuntime, canvas: HTMLCanvasElement, onCameraChange: (() => void) | null) {
    super(spine, canvas, onCameraChange);
    const { context, sceneRenderer } = drawingKit(canvas, spine, () => {
      const context = new spine.ManagedWebGLRenderingContext(canvas, CONTEXT_ATTRIBUTES);
      if (!context.gl) throw new Error('Could not create WebGL context for the Spine 4.x runtime');
      separateAlphaInContext(context.gl);
      const sceneRenderer = new spine.SceneRenderer(canvas, context);
      // 4.2's managed context lets go of the canvas's context events; 4.0 and 4.1 have no way to.
      return { context, sceneRenderer, dispose: () => (sceneRenderer.dispose(), context.dispose?.()) };
    });
    this.gl = context.gl;
    this.context = context;
    this.assetManager = new LoadedAssets();
    this.sceneRenderer = sceneRenderer;
    this.regionFromSlot = typeof spine.RegionAttachment?.prototype?.updateRegion === 'function';
    this.listenToCamera();
  }

  protected startLoading(asset: SpineMetadata): void {
    void this.loadFiles(asset, takeAssetFiles(asset, runtimeLineFor(asset.version) ?? asset.version));
  }

  private async loadFiles(asset: SpineMetadata, files: AssetFiles): Promise<void> {
    const spine = this.spine;
    const atlasText = await this.awaitFile(files.atlasText, 'atlas file');
    if (atlasText === null) return;
    const skeletonFile = await this.awaitFile(files.skeleton, 'skeleton file');
    if (skeletonFile === null) return;
    let atlas: RuntimeObject;
    try {
      atlas = new spine.TextureAtlas(atlasText);
    } catch (err) {
      console.error('[Spine 4.x] Atlas unreadable:', err);
      emitLog('error', unreadableFileText('atlas file', files.atlasUrl));
      return;
    }
    // Page images resolve against the atlas's folder, as the runtimes do it.
    const folder = urlBaseOf(files.atlasUrl);
    const bitmaps: ImageBitmap[] = [];
    for (const page of atlas.pages) {
      const bitmap = await this.awaitFile(files.image(folder + page.name), 'page image', asset);
      if (bitmap === null) return;
      bitmaps.push(bitmap);
    }
    if (this.isDestroyed || !this.gl) return;
    this.isPMA = atlasDeclaresPma(atlasText);
    try {
      atlas.pages.forEach((page: RuntimeObject, i: number) => page.setTexture(new spine.GLTexture(this.context, bitmaps[i])));
      // The atlas frees its textures.
      this.assetManager.hold(atlas);
      this.assetManager.holdImages(bitmaps);
      applyAtlasFilters(this.gl, atlas.pages);
      const loader = new spine.AtlasAttachmentLoader(atlas);
      const data = asset.isBinary ? new spine.SkeletonBinary(loader).readSkeletonData(skeletonFile) : new spine.SkeletonJson(loader).readSkeletonData(skeletonFile);
      this.useSkeletonData(data);
      const textureBytes = atlasTextureBytes(atlas);
      this.assetManager.letGoOfImages(atlas.pages.map((page: RuntimeObject) => page.texture));
      this.keepInCache(asset, { skeletonData: data, atlasPma: this.isPMA, textureBytes, dataBytes: parsedDataBytes(data) });
    } catch (err) {
      this.skeleton = null;
      this.state = null;
      emitLog('error', skeletonReadText(asset.skelFile?.name || files.skeletonUrl, err));
      console.error('[Spine 4.x] Setup failed:', err);
      return;
    }
    this.becomeReady();
  }

  protected pmaFromAtlas(declared: boolean): boolean {
    return declared;
  }

  protected useSkeletonData(data: RuntimeObject): void {
    this.adoptSkeletonData(data);
  }

  protected hasPose(): boolean {
    return !!this.skeleton && !!this.state;
  }

  updateCamera(): void {
    const cm = this.cameraManager;
    this.applyView(cm.x, cm.y, cm.zoom, this.canvas.width, this.canvas.height);
  }

  protected applyView(x: number, y: number, zoom: number, w: number, h: number): void {
    const gl = this.gl;
    if (!gl || !this.sceneRenderer) return;
    gl.viewport(0, 0, w, h);
    const camera = this.sceneRenderer.camera;
    camera.position.x = x;
    camera.position.y = y;
    camera.zoom = zoom;
    camera.viewportWidth = w;
    camera.viewportHeight = h;
    camera.update();
  }

  protected draw(): void {
    const renderer = this.sceneRenderer;
    renderer.begin();
    renderer.drawSkeleton(this.skeleton, this.isPMA);
    this.drawDebug(renderer);
    renderer.end();
  }

  // The scene renderer brings its own debug renderer and shape batch.
  private drawDebug(renderer: RuntimeObject): void {
    const layers = this.debugLayers;
    if (needsDebugRenderer(layers)) {
      const debug = renderer.skeletonDebugRenderer;
      configureDebugRenderer(debug, layers);
      // Lines keep their width on screen whatever the zoom.
      debug.scale = this.cameraManager.zoom;
      renderer.drawSkeletonDebug(this.skeleton, this.isPMA);
    }
    if (layers.bounds) {
      const b = this.bounds();
      if (b) renderer.rect(false, b.x, b.y, b.width, b.height, new this.spine.Color(...BOUNDS_COLOUR));
    }
  }

  protected startAnimation(track: number, name: string, loop: boolean): void {
    if (!this.skeleton) return;
    this.skeleton.setSlotsToSetupPose();
    this.state.setAnimation(track, name, loop);
  }

  protected missingAnimationText(name: string): string {
    return `Animation ${name} not found`;
  }

  protected inverseViewProjection(): ArrayLike<number> | null {
    return this.sceneRenderer ? this.sceneRenderer.camera.inverseProjectionView.values : null;
  }

  protected slotCanBeHit(slot: RuntimeObject): boolean {
    return slot.color.a !== 0 && slot.bone.active;
  }

  protected regionVertices(attachment: RuntimeObject, slot: RuntimeObject, out: Float32Array): void {
    attachment.computeWorldVertices(this.regionFromSlot ? slot : slot.bone, out, 0, 2);
  }

  // The scene renderer belongs to the canvas's drawing kit.
  protected releaseDrawing(): void {
    this.sceneRenderer = null;
  }
}
