// Player for the 4.0, 4.1 and 4.2 runtime lines, drawing through the runtime's
// scene renderer and loading pages through its texture-atlas loader.
import type { SpineMetadata } from '../bridge/records';
import type { SpineRuntime } from './runtimeLoader';
import { CONTEXT_ATTRIBUTES, SpinePlayerBase, applyAtlasFilters, separateAlphaInContext, type RuntimeObject } from './playerBase';
import { atlasDeclaresPma, fileLabel, segmentedAssetUrl } from './assetFiles';
import { emitLog } from './log';
import { atlasTextureBytes } from './assetCache';
import { drawingKit } from './drawingKits';
import { BOUNDS_COLOUR, configureDebugRenderer, needsDebugRenderer } from './debugDraw';

export class SpinePlayer4x extends SpinePlayerBase {
  sceneRenderer: RuntimeObject;
  // 4.1 and 4.2 compute region corners from the slot, 4.0 from the bone.
  private readonly regionFromSlot: boolean;

  constructor(spine: SpineRuntime, canvas: HTMLCanvasElement, onCameraChange: (() => void) | null) {
    super(spine, canvas, onCameraChange);
    const { context, sceneRenderer } = drawingKit(canvas, spine, () => {
      const context = new spine.ManagedWebGLRenderingContext(canvas, CONTEXT_ATTRIBUTES);
      if (!context.gl) throw new Error('Could not create WebGL context for the Spine 4.x runtime');
      separateAlphaInContext(context.gl);
      const sceneRenderer = new spine.SceneRenderer(canvas, context);
      return { context, sceneRenderer, dispose: () => sceneRenderer.dispose() };
    });
    this.gl = context.gl;
    this.assetManager = new spine.AssetManager(context);
    this.sceneRenderer = sceneRenderer;
    this.regionFromSlot = typeof spine.RegionAttachment?.prototype?.updateRegion === 'function';
    this.listenToCamera();
  }

  protected startLoading(asset: SpineMetadata): void {
    const spine = this.spine;
    const am = this.assetManager;
    // Decoded, then escaped per segment: the runtime resolves page images
    // relative to the atlas's folder, and odd characters still survive.
    const atlasPath = segmentedAssetUrl(asset.atlasFile?.url ?? '');
    const skelPath = segmentedAssetUrl(asset.skelFile?.url ?? '');
    const failed = (what: string) => (path: string) => emitLog('error', `Failed to load ${what}: ${fileLabel(path)}`);
    am.loadText(atlasPath, null, failed('atlas file'));
    // JSON comes as text and is parsed when the skeleton is read: the
    // runtimes' own JSON loader throws inside its request callback on a
    // broken file and never finishes loading.
    if (asset.isBinary) am.loadBinary(skelPath, null, failed('skeleton file'));
    else am.loadText(skelPath, null, failed('skeleton file'));

    const waitForFiles = () => {
      if (!am.isLoadingComplete()) return this.nextFrame(waitForFiles);
      const atlasText = am.get(atlasPath);
      if (typeof atlasText !== 'string') return;
      this.isPMA = atlasDeclaresPma(atlasText);
      am.loadTextureAtlas(
        atlasPath,
        (_path: string, atlas: RuntimeObject) => {
          if (this.gl) applyAtlasFilters(this.gl, atlas.pages);
        },
        (_path: string, message: string) => {
          const page = /page image: (.*)$/.exec(message);
          emitLog('error', page ? `Failed to load page image: ${fileLabel(page[1])}` : `Failed to load atlas file: ${fileLabel(atlasPath)}`);
        },
      );
      const waitForAtlas = () => {
        if (!am.isLoadingComplete()) return this.nextFrame(waitForAtlas);
        this.setUp(asset, atlasPath, skelPath);
      };
      this.nextFrame(waitForAtlas);
    };
    this.nextFrame(waitForFiles);
  }

  private setUp(asset: SpineMetadata, atlasPath: string, skelPath: string): void {
    const spine = this.spine;
    try {
      const atlas = this.assetManager.get(atlasPath);
      if (!(atlas instanceof spine.TextureAtlas)) throw new Error('texture atlas not loaded: ' + fileLabel(atlasPath));
      const loader = new spine.AtlasAttachmentLoader(atlas);
      const skeletonFile = this.assetManager.get(skelPath);
      const data = asset.isBinary
        ? new spine.SkeletonBinary(loader).readSkeletonData(skeletonFile)
        : new spine.SkeletonJson(loader).readSkeletonData(skeletonFile);
      this.useSkeletonData(data);
      this.keepInCache(asset, { skeletonData: data, atlasPma: this.isPMA, textureBytes: atlasTextureBytes(atlas) });
    } catch (err) {
      this.skeleton = null;
      this.state = null;
      emitLog('error', 'Failed to read skeleton: ' + String(err));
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
