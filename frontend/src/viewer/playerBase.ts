// What both player lines share: the frame loop's order of work, slot
// visibility, the highlight cycle, hit testing and tear-down. The line classes
// supply loading, set-up, camera projection and drawing.
import { playerRevision, type AssetViewState, type MixerTrack } from '../shell/stores';
import type { SpineMetadata } from '../bridge/records';
import type { SpineRuntime } from './runtimeLoader';
import { CameraManager, bufferSizeFor, fitInView, frameDelta, shouldRestoreCamera, type Bounds, type CameraPose, type Rect } from './camera';
import { animationBounds, skeletonBounds } from './animationBounds';
import { isPointInPoly as pointInPoly, ndcToWorld, pageToNdc, slotsAt } from './hitTest';
import { frameStep, skeletonPoseFor, tracksHeld, type PhysicsStep, type SkeletonPose } from './skeletonPose';
import { assetCacheKey, usesMipmaps, type AssetCache, type CachedAssetData } from './assetCache';
import { runtimeLineFor } from './runtimeLoader';
import { noDebugLayers, type DebugLayers } from './debugDraw';
import { emitLog } from './log';
import { skinShortfall, type SkinShortfall } from './skinShortfall';
import { clearToBackground, takeOutBackground, type Rgb } from './backgroundLayer';
import { FileFetchError } from './assetFetch';
import { assetProblem, baseName, missingPageText, noAtlasText, unreadableFileText, unreadablePageText } from './loadProblems';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type RuntimeObject = any;

declare global {
  interface Window {
    // The player of the last completed asset switch, for diagnostics.
    currentPlayer?: SpinePlayerBase | null;
    // The viewer's asset cache, for diagnostics.
    assetCache?: AssetCache;
  }
}

// Fully saturated colour of a hue (HSL with saturation 100 %, lightness 50 %).
export function hueToRgb(hue: number): [number, number, number] {
  const h = (((hue % 360) + 360) % 360) / 60;
  const x = 1 - Math.abs((h % 2) - 1);
  if (h < 1) return [1, x, 0];
  if (h < 2) return [x, 1, 0];
  if (h < 3) return [0, 1, x];
  if (h < 4) return [0, x, 1];
  if (h < 5) return [x, 0, 1];
  return [1, 0, x];
}

// What every line draws into its canvas: colour already multiplied by alpha
// (straight pages through SRC_ALPHA, premultiplied ones through ONE), so the
// page composites it as premultiplied and edges are not darkened twice. No
// runtime tests depth or stencil (clipping is cut on the CPU), and without
// those buffers a software renderer makes the context in about half the time.
export const CONTEXT_ATTRIBUTES: WebGLContextAttributes = {
  alpha: true,
  antialias: true,
  depth: false,
  stencil: false,
  preserveDrawingBuffer: false,
  premultipliedAlpha: true,
};

function isPowerOfTwo(n: number): boolean {
  return n > 0 && (n & (n - 1)) === 0;
}

interface AtlasPage {
  minFilter: number;
  magFilter: number;
  width?: number;
  height?: number;
  texture?: { setFilters(min: number, mag: number): void; getImage?(): { width: number; height: number } } | null;
}

// The filters each atlas page declares, with mipmaps built when the minifying
// filter needs them (not every runtime line builds them, and a texture
// without them samples black). WebGL 1 cannot build them for pages whose
// sides are not powers of two: those fall back to linear minifying.
export function applyAtlasFilters(gl: WebGLRenderingContext, pages: readonly AtlasPage[]): void {
  const webgl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext;
  for (const page of pages) {
    const texture = page.texture;
    if (!texture) continue;
    let min = page.minFilter;
    const image = texture.getImage?.();
    const w = image?.width ?? page.width ?? 0;
    const h = image?.height ?? page.height ?? 0;
    const mipmaps = usesMipmaps(min);
    if (mipmaps && !webgl2 && !(isPowerOfTwo(w) && isPowerOfTwo(h))) min = gl.LINEAR;
    texture.setFilters(min, page.magFilter);
    // setFilters leaves the texture bound.
    if (mipmaps && min !== gl.LINEAR) gl.generateMipmap(gl.TEXTURE_2D);
  }
}

// Colour blends as the slot asks; alpha accumulates as "over", so the canvas
// stays opaque wherever an opaque part lies under a translucent one. In the
// viewer additive slots leave alpha as it is: their light then adds to
// whatever the page shows below, as it adds to the opaque canvas of the
// runtimes' own drawing (raising alpha would paint their dark texels over a
// see-through background instead). A picture leaving the viewer without a
// background (a transparent export) raises it as the runtimes do on a
// transparent canvas, so their glow survives there.
const TRANSPARENT_OUTPUT = Symbol('transparent output');
const RAW_BLEND = Symbol('raw blendFuncSeparate');

type MarkedContext = WebGLRenderingContext & {
  [TRANSPARENT_OUTPUT]?: boolean;
  [RAW_BLEND]?: (srcRgb: number, dstRgb: number, srcAlpha: number, dstAlpha: number) => void;
};

// Called on every batch flush: no arrays made on the way.
function setFactors(gl: WebGLRenderingContext, set: (a: number, b: number, c: number, d: number) => void, src: number, dst: number): void {
  if (dst !== gl.ONE) set(src, dst, gl.ONE, dst);
  else if ((gl as MarkedContext)[TRANSPARENT_OUTPUT]) set(src, dst, gl.ONE, gl.ONE);
  else set(src, dst, gl.ZERO, gl.ONE);
}

export function blendSeparately(gl: WebGLRenderingContext, src: number, dst: number): void {
  if (dst !== gl.ONE) gl.blendFuncSeparate(src, dst, gl.ONE, dst);
  else if ((gl as MarkedContext)[TRANSPARENT_OUTPUT]) gl.blendFuncSeparate(src, dst, gl.ONE, gl.ONE);
  else gl.blendFuncSeparate(src, dst, gl.ZERO, gl.ONE);
}

// The 4.x batchers set colour and alpha factors themselves; their alpha
// factors are replaced by the ones above on this context.
export function separateAlphaInContext(gl: WebGLRenderingContext): void {
  const marked = gl as MarkedContext;
  if (marked[RAW_BLEND]) return;
  const set = gl.blendFuncSeparate.bind(gl);
  marked[RAW_BLEND] = set;
  gl.blendFuncSeparate = (src: number, dst: number) => setFactors(gl, set, src, dst);
}

// The context's blendFuncSeparate as WebGL has it, all four factors given.
function rawBlend(gl: WebGLRenderingContext): (srcRgb: number, dstRgb: number, srcAlpha: number, dstAlpha: number) => void {
  return (gl as MarkedContext)[RAW_BLEND] ?? gl.blendFuncSeparate.bind(gl);
}

// Name of the skin made by combining several of a skeleton's skins.
export const COMBINED_SKIN = 'combined';

// Frames per second of the timeline readout and of frame stepping.
export const TIMELINE_FPS = 30;

export interface TrackTiming {
  animation: string;
  // Position in the current loop, in seconds.
  time: number;
  duration: number;
  // Frame at TIMELINE_FPS counted from 0.
  frame: number;
  paused: boolean;
}

// The frame a time falls in; times a rounding error short of a frame
// boundary count as that frame.
export function frameAt(seconds: number): number {
  return Math.floor(seconds * TIMELINE_FPS + 1e-6);
}

export abstract class SpinePlayerBase {
  spine: SpineRuntime;
  canvas: HTMLCanvasElement;
  onCameraChange: (() => void) | null;
  gl: WebGLRenderingContext | null = null;
  assetManager: RuntimeObject = null;
  cameraManager: CameraManager;
  skeleton: RuntimeObject = null;
  state: RuntimeObject = null;
  requestId = 0;
  lastFrameTime = performance.now();
  isDestroyed = false;
  isPMA = false;
  savedSettings: AssetViewState | null = null;
  onReady: (() => void) | null = null;
  hiddenSlots = new Set<string>();
  highlightSlotName: string | null = null;
  highlightHue = 0;
  _mixerState?: MixerTrack[];
  // The line's world-transform rules (physics from 4.2 on).
  readonly pose: SkeletonPose;
  // Physics restarts from the pose of the next frame (new animation, setup pose).
  physicsResetPending = false;
  // Where loaded assets are kept for their next showing (none: load every time).
  assetCache: AssetCache | null = null;
  // The cache entry this player draws from; the cache owns its textures.
  private cacheKey = '';
  // The canvas's displayed size in page pixels, kept by a resize observer so
  // the frame loop never reads layout.
  protected displayWidth = 0;
  protected displayHeight = 0;
  private sizeWatch: ResizeObserver | null = null;
  // The loop stopped because nothing of the canvas is shown (dashboard mode,
  // zero size); the resize observer starts it again.
  private parked = false;
  // The part of the canvas no panel covers, in page pixels from the canvas's
  // top-left corner; null means all of it.
  viewArea: (() => Rect | null) | null = null;
  // Wheel or drag moved this asset's camera (or a moved one was restored):
  // fitting leaves it alone from then on.
  userMoved = false;
  onSkinChange: (() => void) | null = null;
  // The premultiplied choice made from the atlas and its pages (not the
  // user's toggle), for the view state to remember.
  onPmaDecided: ((pma: boolean) => void) | null = null;
  private needsFit = false;
  // Overlays drawn over the skeleton (bones, outlines, bounds).
  debugLayers: DebugLayers = noDebugLayers();
  // An export drives the frames while this is set; the loop stands still.
  private loopHeld = false;
  // The colour the page paints under the canvas; blend modes that read what
  // lies beneath a part compose against it (null: nothing, transparent).
  background: Rgb | null = null;
  // What the fit measured last, and for which tracks and skin.
  private fitKey = '';
  private fitSkin: RuntimeObject = null;
  private fitBounds: Bounds | null = null;

  constructor(spine: SpineRuntime, canvas: HTMLCanvasElement, onCameraChange: (() => void) | null) {
    this.spine = spine;
    this.pose = skeletonPoseFor(spine);
    this.canvas = canvas;
    this.onCameraChange = onCameraChange;
    this.cameraManager = new CameraManager(canvas);
    this.displayWidth = canvas.clientWidth;
    this.displayHeight = canvas.clientHeight;
    if (typeof ResizeObserver === 'function') {
      this.sizeWatch = new ResizeObserver((entries) => this.displaySizeChanged(entries[entries.length - 1].contentRect));
      this.sizeWatch.observe(canvas);
    }
  }

  private displaySizeChanged(box: { width: number; height: number }): void {
    const resized = box.width !== this.displayWidth || box.height !== this.displayHeight;
    this.displayWidth = box.width;
    this.displayHeight = box.height;
    // A fit made in the same frame used the size before this one (this
    // observer reports after the viewer measured the panels): fit again.
    if (resized && !this.userMoved && this.skeleton) this.needsFit = true;
    if (this.loopHeld || !this.parked || this.isDestroyed || !this.hasDisplaySize()) return;
    this.parked = false;
    // A hidden stretch is not played through.
    this.lastFrameTime = performance.now();
    this.render();
  }

  // True while the frame loop is stopped for a canvas that is not shown.
  get isParked(): boolean {
    return this.parked;
  }

  protected listenToCamera(): void {
    this.cameraManager.setupInteractions(() => {
      this.userMoved = true;
      this.needsFit = false;
      this.updateCamera();
      this.onCameraChange?.();
    });
  }

  // Completes once the skeleton is ready and its first frame drawn; a failed
  // load, or one overtaken by destroy, never completes.
  load(asset: SpineMetadata, state: AssetViewState): Promise<void> {
    this.savedSettings = state;
    return new Promise<void>((resolve) => {
      this.onReady = resolve;
      const key = assetCacheKey(asset, runtimeLineFor(asset.version) ?? asset.version);
      const cached = this.assetCache?.take(key);
      // Without an atlas the runtimes would fetch the page's own URL and
      // read its HTML as atlas text; without a page image they draw nothing.
      const problem = cached ? null : (assetProblem(asset) ?? (asset.atlasFile?.url ? null : noAtlasText(asset.skelFile?.name || asset.id)));
      if (problem) return emitLog('error', problem);
      if (!cached) return this.startLoading(asset);
      this.cacheKey = key;
      this.isPMA = this.pmaFromAtlas(cached.atlasPma);
      if (!this.pmaChosen()) this.onPmaDecided?.(this.isPMA);
      this.useSkeletonData(cached.skeletonData);
      this.becomeReady();
    });
  }

  // A freshly loaded asset goes into the cache, which from now on owns its
  // asset manager (and so its textures).
  protected keepInCache(asset: SpineMetadata, data: Omit<CachedAssetData, 'release'>): void {
    const cache = this.assetCache;
    if (!cache) return;
    const key = assetCacheKey(asset, runtimeLineFor(asset.version) ?? asset.version);
    const manager = this.assetManager;
    if (!cache.put(key, asset.id, { ...data, release: () => manager?.dispose() })) return;
    this.cacheKey = key;
    this.assetManager = null;
  }

  // The user set premultiplied alpha for this asset with the toggle.
  protected pmaChosen(): boolean {
    const saved = this.savedSettings;
    return saved?.pmaChosen === true && typeof saved.pma === 'boolean';
  }

  // A requested file, or null once its failure is reported (the load ends
  // there) or the player is gone. The report names the file, the reason
  // and what to do.
  protected async awaitFile<T>(file: Promise<T>, what: 'atlas file' | 'skeleton file' | 'page image', asset?: SpineMetadata): Promise<T | null> {
    try {
      const value = await file;
      return this.isDestroyed ? null : value;
    } catch (err) {
      if (this.isDestroyed) return null;
      const url = err instanceof FileFetchError ? err.url : '';
      const reason = err instanceof FileFetchError ? err.reason : 'it could not be loaded';
      if (what !== 'page image') emitLog('error', unreadableFileText(what, url));
      else {
        const atlas = asset?.atlasFile?.name || baseName(asset?.atlasFile?.url ?? '');
        emitLog('error', reason === 'missing' ? missingPageText(url, atlas) : unreadablePageText(url, atlas, reason));
      }
      return null;
    }
  }

  protected abstract startLoading(asset: SpineMetadata): void;
  // The PMA choice for an atlas declaring `declared`, as a fresh load makes it.
  protected abstract pmaFromAtlas(declared: boolean): boolean;
  // Builds the pose from parsed skeleton data and places the camera.
  protected abstract useSkeletonData(data: RuntimeObject): void;
  abstract updateCamera(): void;
  // Projects so that a width×height buffer shows the world around (x, y)
  // at `zoom` world units per pixel, and sets the viewport to it.
  protected abstract applyView(x: number, y: number, zoom: number, width: number, height: number): void;
  protected abstract hasPose(): boolean;
  protected abstract draw(gl: WebGLRenderingContext): void;
  protected abstract inverseViewProjection(): ArrayLike<number> | null;
  protected abstract regionVertices(attachment: RuntimeObject, slot: RuntimeObject, out: Float32Array): void;
  protected abstract releaseDrawing(): void;

  // Set-up finished: hand the player over, then start the frame loop.
  protected becomeReady(): void {
    const ready = this.onReady;
    this.onReady = null;
    ready?.();
    playerRevision.update((n) => n + 1);
    this.fitWhenPossible();
    this.updateCamera();
    this.render();
  }

  protected nextFrame(fn: () => void): void {
    requestAnimationFrame(() => {
      if (!this.isDestroyed) fn();
    });
  }

  protected hasDisplaySize(): boolean {
    return this.displayWidth > 0 && this.displayHeight > 0;
  }

  protected resizeBuffer(): void {
    const { width, height } = bufferSizeFor(this.displayWidth, this.displayHeight, window.devicePixelRatio);
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
  }

  // Builds the skeleton and its animation state in the setup pose, and puts
  // back the remembered camera. Answers whether a camera was restored.
  protected adoptSkeletonData(data: RuntimeObject): boolean {
    const spine = this.spine;
    this.skeleton = new spine.Skeleton(data);
    this.state = new spine.AnimationState(new spine.AnimationStateData(data));
    this.skeleton.setToSetupPose();
    this.updateWorld('reset');
    const saved = this.savedSettings;
    if (!saved || !shouldRestoreCamera(saved)) {
      this.needsFit = true;
      return false;
    }
    this.cameraManager.set({ x: saved.camX, y: saved.camY, zoom: saved.zoom });
    this.userMoved = true;
    // A fit asked for while the files were on their way (the panels settling
    // around a loading asset) must not replace the remembered camera.
    this.needsFit = false;
    return true;
  }

  // "Center View": fit into the visible part again, and follow later resizes.
  centerSkeleton(): void {
    this.userMoved = false;
    this.needsFit = true;
    this.fitWhenPossible();
  }

  // The canvas or the panels over it changed size: refit unless moved.
  requestFit(): void {
    if (this.userMoved) return;
    this.needsFit = true;
    this.fitWhenPossible();
  }

  // Fits once the canvas is laid out (a hidden viewer has no size yet).
  protected fitWhenPossible(): void {
    if (!this.needsFit || !this.skeleton || !this.hasDisplaySize()) return;
    this.resizeBuffer();
    const b = this.boundsToFit();
    if (!b) return;
    this.needsFit = false;
    const w = this.canvas.width;
    const h = this.canvas.height;
    const area = this.viewArea?.() ?? null;
    const scale = w / this.canvas.clientWidth;
    const view = area
      ? { left: area.left * scale, top: area.top * scale, right: area.right * scale, bottom: area.bottom * scale }
      : { left: 0, top: 0, right: w, bottom: h };
    this.cameraManager.set(fitInView(b, view, w, h));
    this.updateCamera();
  }

  // The bounds of everything the tracks play as set, across their whole
  // length (setup pose when none plays); measured again only when the
  // animations, their looping or weight, or the skin change.
  protected boundsToFit(): Bounds | null {
    const tracks: RuntimeObject[] = this.state?.tracks ?? [];
    const key = tracks.map((e) => (e?.animation ? `${e.animation.name}|${e.loop}|${e.alpha}` : '')).join('/') + '#' + [...this.hiddenSlots].join('/');
    const skin = this.skeleton?.skin ?? null;
    if (key !== this.fitKey || skin !== this.fitSkin) {
      this.fitKey = key;
      this.fitSkin = skin;
      this.fitBounds = animationBounds(this.spine, this.skeleton, this.state, { hiddenSlots: this.hiddenSlots });
    }
    return this.fitBounds;
  }

  // Wears a skin and computes its pose before anything measures it.
  applySkin(name: string): void {
    const skeleton = this.skeleton;
    if (!skeleton) return;
    skeleton.setSkinByName(name);
    this.skinChanged();
  }

  // Wears the named skins of the skeleton together, as one skin named
  // COMBINED_SKIN (names the skeleton lacks are passed over).
  applyCombinedSkin(names: readonly string[]): void {
    const skeleton = this.skeleton;
    if (!skeleton) return;
    const combined = new this.spine.Skin(COMBINED_SKIN);
    for (const name of names) {
      const skin = skeleton.data.findSkin(name);
      if (skin) combined.addSkin(skin);
    }
    skeleton.setSkin(combined);
    this.skinChanged();
  }

  private skinChanged(): void {
    const skeleton = this.skeleton;
    // A combined skin is a new object even with the same name.
    this.fitSkin = null;
    skeleton.setSlotsToSetupPose();
    this.state?.apply(skeleton);
    this.updateWorld('pose');
    this.requestFit();
    this.onSkinChange?.();
  }

  // What the worn skin leaves out (see skinShortfall.ts).
  skinShortfall(): SkinShortfall {
    return skinShortfall(this.skeleton);
  }

  // Skeleton bounds in world units, or null when there is nothing to measure.
  protected bounds(): Bounds | null {
    return this.skeleton ? skeletonBounds(this.spine, this.skeleton) : null;
  }

  render = (): void => {
    this.requestId = 0;
    if (this.loopHeld || this.isDestroyed || !this.hasPose() || !this.gl) return;
    if (!this.hasDisplaySize()) {
      this.parked = true;
      return;
    }
    const gl = this.gl;
    this.resizeBuffer();
    this.fitWhenPossible();
    this.updateCamera();
    const now = performance.now();
    const dt = frameDelta(now, this.lastFrameTime);
    this.lastFrameTime = now;
    const held = tracksHeld(this.state);
    this.state.update(dt);
    if (!held) this.pose.advance(this.skeleton, dt);
    this.state.apply(this.skeleton);
    this.applyHiddenSlots();
    this.applyHighlightLoop();
    this.updateWorld(frameStep(this.physicsResetPending, held));
    this.physicsResetPending = false;
    this.paint(gl, this.background);
    this.requestId = requestAnimationFrame(this.render);
  };

  get loopIsHeld(): boolean {
    return this.loopHeld;
  }

  // Stops the frame loop so that an export can pose and draw frame by frame.
  holdLoop(): void {
    this.loopHeld = true;
    if (this.requestId) cancelAnimationFrame(this.requestId);
    this.requestId = 0;
  }

  releaseLoop(): void {
    if (!this.loopHeld) return;
    this.loopHeld = false;
    if (this.isDestroyed || this.requestId) return;
    this.lastFrameTime = performance.now();
    this.render();
  }

  // Poses the skeleton with `track` at `time` seconds while the other tracks
  // move on by `dt` (physics steps with them), as the frame loop would.
  poseAt(track: number, time: number, dt: number): void {
    if (!this.hasPose()) return;
    this.state.update(dt);
    const entry = this.state.getCurrent(track);
    if (entry) entry.trackTime = time;
    this.pose.advance(this.skeleton, dt);
    this.state.apply(this.skeleton);
    this.applyHiddenSlots();
    this.applyHighlightLoop();
    this.updateWorld(dt > 0 ? 'update' : 'pose');
  }

  // The frame over `background`, left as the layer the page lays over it.
  private paint(gl: WebGLRenderingContext, background: Rgb | null): void {
    clearToBackground(gl, background);
    this.draw(gl);
    takeOutBackground(gl, this.canvas, background, rawBlend(gl));
  }

  // Draws the current pose into the canvas as it is now, for the viewer's
  // background (or, given null, for a transparent picture: blend modes then
  // compose as the runtimes do on a transparent canvas).
  drawFrame(background: Rgb | null = this.background): void {
    const gl = this.gl;
    if (!gl || !this.hasPose()) return;
    this.updateCamera();
    const marked = gl as MarkedContext;
    marked[TRANSPARENT_OUTPUT] = background === null;
    try {
      this.paint(gl, background);
    } finally {
      marked[TRANSPARENT_OUTPUT] = false;
    }
  }

  // The world rectangle the user sees: the camera's view less the parts of
  // the canvas under the panels.
  visibleWorldRect(): Bounds | null {
    const w = this.canvas.width;
    const h = this.canvas.height;
    if (!w || !h) return null;
    const { x, y, zoom } = this.cameraManager;
    const area = this.viewArea?.() ?? null;
    const scale = this.canvas.clientWidth > 0 ? w / this.canvas.clientWidth : 1;
    const left = area ? area.left * scale : 0;
    const right = area ? area.right * scale : w;
    const top = area ? area.top * scale : 0;
    const bottom = area ? area.bottom * scale : h;
    if (right <= left || bottom <= top) return null;
    return { x: x + (left - w / 2) * zoom, y: y + (h / 2 - bottom) * zoom, width: (right - left) * zoom, height: (bottom - top) * zoom };
  }

  // What the tracks as set cover over their animations.
  loopBounds(): Bounds | null {
    return animationBounds(this.spine, this.skeleton, this.state, { hiddenSlots: this.hiddenSlots });
  }

  // Draws the current pose, without the debug overlays, into the bound
  // framebuffer of width×height pixels showing `view`, as a layer for
  // `background` (null: a transparent picture); the next frame of the loop
  // puts the canvas's own view back.
  renderView(view: CameraPose, width: number, height: number, background: Rgb | null): void {
    const gl = this.gl;
    if (!gl || !this.hasPose()) return;
    const layers = this.debugLayers;
    this.debugLayers = noDebugLayers();
    const marked = gl as MarkedContext;
    marked[TRANSPARENT_OUTPUT] = background === null;
    try {
      this.applyView(view.x, view.y, view.zoom, width, height);
      this.paint(gl, background);
    } finally {
      marked[TRANSPARENT_OUTPUT] = false;
      this.debugLayers = layers;
    }
  }

  // World positions of the current pose; debug drawing and export that need
  // them outside the frame loop pass 'pose' so physics does not step.
  updateWorld(step: PhysicsStep): void {
    if (this.skeleton) this.pose.updateWorld(this.skeleton, step);
  }

  private applyHiddenSlots(): void {
    for (const name of this.hiddenSlots) {
      const slot = this.skeleton.findSlot(name);
      if (slot) slot.color.a = 0;
    }
  }

  playAnimation(track: number, name: string, loop: boolean): void {
    if (!this.state) return;
    try {
      this.startAnimation(track, name, loop);
      this.physicsResetPending = true;
      // A camera the user has not moved follows the new animation's bounds.
      this.requestFit();
    } catch {
      console.warn(this.missingAnimationText(name));
    }
  }

  // Where the animation of `track` stands, or null when the track is empty.
  trackTiming(track: number): TrackTiming | null {
    const entry = this.state?.getCurrent(track);
    const animation = entry?.animation;
    if (!animation) return null;
    const duration: number = animation.duration;
    const time = duration > 0 && entry.loop ? entry.trackTime % duration : Math.min(entry.trackTime, duration);
    return { animation: animation.name, time, duration, frame: frameAt(time), paused: entry.timeScale === 0 };
  }

  // Moves a paused track by whole frames, landing on frame boundaries; a
  // playing or empty track is left alone. Answers whether it moved.
  stepFrame(track: number, frames: number): boolean {
    const entry = this.state?.getCurrent(track);
    if (!entry?.animation || entry.timeScale !== 0) return false;
    const frame = Math.round(entry.trackTime * TIMELINE_FPS) + frames;
    entry.trackTime = Math.max(0, frame) / TIMELINE_FPS;
    return true;
  }

  protected startAnimation(track: number, name: string, loop: boolean): void {
    this.state.setAnimation(track, name, loop);
  }

  protected abstract missingAnimationText(name: string): string;

  setSlotVisibility(name: string, visible: boolean): void {
    if (visible) {
      this.hiddenSlots.delete(name);
      const slot = this.skeleton?.findSlot(name);
      if (slot) slot.color.a = 1;
    } else {
      this.hiddenSlots.add(name);
    }
  }

  startHighlightLoop(name: string): void {
    this.highlightSlotName = name;
  }

  stopHighlightLoop(): void {
    if (this.highlightSlotName && this.skeleton) {
      const slot = this.skeleton.findSlot(this.highlightSlotName);
      if (slot) {
        slot.color.r = 1;
        slot.color.g = 1;
        slot.color.b = 1;
      }
    }
    this.highlightSlotName = null;
  }

  // Runs after hidden slots are applied, so a hidden slot shows while lit.
  applyHighlightLoop(): void {
    if (!this.highlightSlotName || !this.skeleton) return;
    const slot = this.skeleton.findSlot(this.highlightSlotName);
    if (!slot) return;
    this.highlightHue = (this.highlightHue + 2) % 360;
    const [r, g, b] = hueToRgb(this.highlightHue);
    slot.color.r = r;
    slot.color.g = g;
    slot.color.b = b;
    slot.color.a = 1;
  }

  getSlotAt(x: number, y: number): RuntimeObject | null {
    return this.slotsUnder(x, y, false)[0] ?? null;
  }

  protected slotsUnder(x: number, y: number, all: boolean): RuntimeObject[] {
    if (!this.skeleton) return [];
    const m = this.inverseViewProjection();
    if (!m) return [];
    const rect = this.canvas.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) return [];
    const ndc = pageToNdc(x, y, rect);
    const world = ndcToWorld(ndc.x, ndc.y, m);
    return slotsAt(this.skeleton.drawOrder, world.x, world.y, (slot) => this.slotOutline(slot), all);
  }

  protected slotCanBeHit(slot: RuntimeObject): boolean {
    return slot.color.a !== 0;
  }

  private slotOutline(slot: RuntimeObject): ArrayLike<number> | null {
    const attachment = slot.getAttachment();
    if (!attachment || !this.slotCanBeHit(slot)) return null;
    if (attachment instanceof this.regionClass()) {
      const out = new Float32Array(8);
      this.regionVertices(attachment, slot, out);
      return out;
    }
    if (attachment instanceof this.meshClass()) {
      const n = attachment.worldVerticesLength;
      const out = new Float32Array(n);
      attachment.computeWorldVertices(slot, 0, n, out, 0, 2);
      return out;
    }
    return null;
  }

  protected regionClass(): RuntimeObject {
    return this.spine.RegionAttachment;
  }

  protected meshClass(): RuntimeObject {
    return this.spine.MeshAttachment;
  }

  isPointInPoly(x: number, y: number, poly: ArrayLike<number>): boolean {
    return pointInPoly(x, y, poly);
  }

  destroy(): void {
    this.isDestroyed = true;
    if (this.requestId) cancelAnimationFrame(this.requestId);
    this.requestId = 0;
    try {
      this.releaseDrawing();
      this.assetManager?.dispose();
    } catch (err) {
      console.error('Player release failed:', err);
    }
    if (this.cacheKey) this.assetCache?.letGo(this.cacheKey);
    this.cacheKey = '';
    this.sizeWatch?.disconnect();
    this.sizeWatch = null;
    this.cameraManager.dispose();
    this.onReady = null;
    this.gl = null;
    this.skeleton = null;
    this.state = null;
  }
}
