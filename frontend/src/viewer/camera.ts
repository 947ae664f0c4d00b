// View centre and zoom of one canvas, and the arithmetic that fits a skeleton
// into it. Zoom is world units per drawing-buffer pixel; y points up.

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CameraPose {
  x: number;
  y: number;
  zoom: number;
}

const WHEEL_OUT = 1.05;
const WHEEL_IN = 0.95;
const DRAG_FACTOR = 1.25;
const FIT_MARGIN = 1.2;

// Rolling towards the user (positive delta) shows more of the world.
export function wheelZoom(zoom: number, deltaY: number): number {
  return deltaY > 0 ? zoom * WHEEL_OUT : zoom * WHEEL_IN;
}

// One wheel step that keeps the world point under the pointer where it is.
// (dx, dy) is the pointer's offset from the buffer's centre in buffer
// pixels, y pointing up: that point sits at centre + offset × zoom before
// and after the step.
export function wheelZoomAt(pose: CameraPose, deltaY: number, dx: number, dy: number): CameraPose {
  const zoom = wheelZoom(pose.zoom, deltaY);
  return { x: pose.x + dx * (pose.zoom - zoom), y: pose.y + dy * (pose.zoom - zoom), zoom };
}

// The pointer's offset from the centre of a canvas's drawing buffer, in
// buffer pixels with y up, from its page position.
export function pointerOffset(
  clientX: number,
  clientY: number,
  rect: { left: number; top: number; width: number; height: number },
  bufferWidth: number,
  bufferHeight: number,
): { dx: number; dy: number } {
  if (rect.width <= 0 || rect.height <= 0) return { dx: 0, dy: 0 };
  const sx = bufferWidth / rect.width;
  const sy = bufferHeight / rect.height;
  return { dx: (clientX - rect.left) * sx - bufferWidth / 2, dy: bufferHeight / 2 - (clientY - rect.top) * sy };
}

// The picture follows the pointer: page pixels times zoom times 1.25.
export function dragCamera(pose: CameraPose, dx: number, dy: number): CameraPose {
  return {
    x: pose.x - dx * pose.zoom * DRAG_FACTOR,
    y: pose.y + dy * pose.zoom * DRAG_FACTOR,
    zoom: pose.zoom,
  };
}

// Both centre coordinates exactly 0 mean "never placed": fit on the next update.
export function isUnset(pose: { x: number; y: number }): boolean {
  return pose.x === 0 && pose.y === 0;
}

function centreOf(b: Bounds): { x: number; y: number } {
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// 3.8 fit against the drawing buffer; a zero dimension counts as 1 and a
// zoom that is not a positive finite number falls back to 1.
export function fitCamera38(b: Bounds, bufferWidth: number, bufferHeight: number): CameraPose {
  const w = bufferWidth || 1;
  const h = bufferHeight || 1;
  const z = Math.max(b.width / w, b.height / h) * FIT_MARGIN;
  return { ...centreOf(b), zoom: Number.isFinite(z) && z > 0 ? z : 1 };
}

// 4.x fit against the canvas's displayed size in page pixels.
export function fitCamera4x(b: Bounds, displayWidth: number, displayHeight: number): CameraPose {
  return { ...centreOf(b), zoom: Math.max(b.width / displayWidth, b.height / displayHeight) * FIT_MARGIN };
}

// "Center View": always against the drawing buffer.
export function centreCamera(b: Bounds, bufferWidth: number, bufferHeight: number): CameraPose {
  return { ...centreOf(b), zoom: Math.max(b.width / bufferWidth, b.height / bufferHeight) * FIT_MARGIN };
}

// Sides of a rectangle in pixels, y pointing down.
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The part of `area` that the `covers` (panels floating over it) leave free:
// each cover cuts away the side of the area that keeps the most of it.
export function visibleRect(area: Rect, covers: readonly Rect[]): Rect {
  let r = { ...area };
  for (const c of covers) {
    if (c.right <= r.left || c.left >= r.right || c.bottom <= r.top || c.top >= r.bottom) continue;
    const cuts: Rect[] = [
      { ...r, left: c.right },
      { ...r, right: c.left },
      { ...r, top: c.bottom },
      { ...r, bottom: c.top },
    ];
    const area = (x: Rect) => Math.max(0, x.right - x.left) * Math.max(0, x.bottom - x.top);
    r = cuts.reduce((best, x) => (area(x) > area(best) ? x : best));
  }
  return r;
}

// Camera that shows the bounds, with the fit's margin, centred in `view` (a
// rectangle of the w × h drawing buffer); an empty view counts as the whole.
export function fitInView(b: Bounds, view: Rect, w: number, h: number): CameraPose {
  const vw = view.right - view.left;
  const vh = view.bottom - view.top;
  const v = vw > 1 && vh > 1 ? view : { left: 0, top: 0, right: w, bottom: h };
  const z = Math.max(b.width / (v.right - v.left), b.height / (v.bottom - v.top)) * FIT_MARGIN;
  const zoom = Number.isFinite(z) && z > 0 ? z : 1;
  const c = centreOf(b);
  // Offset of the view's centre from the buffer's centre, in world units.
  const dx = ((v.left + v.right) / 2 - w / 2) * zoom;
  const dy = (h / 2 - (v.top + v.bottom) / 2) * zoom;
  return { x: c.x - dx, y: c.y - dy, zoom };
}

// A remembered camera is used when it was ever moved off its defaults.
export function shouldRestoreCamera(saved: { camX?: number; zoom?: number } | null | undefined): boolean {
  if (!saved) return false;
  return (saved.camX !== undefined && saved.camX !== 0) || (saved.zoom !== undefined && saved.zoom !== 1);
}

// The world rectangle a w × h buffer shows: zoom·w by zoom·h around the centre.
export function viewRect(pose: CameraPose, w: number, h: number): Bounds {
  const height = h * pose.zoom;
  const width = h > 0 ? height * (w / h) : w * pose.zoom;
  return { x: pose.x - width / 2, y: pose.y - height / 2, width, height };
}

// Drawing-buffer size for a canvas: displayed size times the device pixel ratio.
export function bufferSizeFor(clientWidth: number, clientHeight: number, ratio: number | undefined): { width: number; height: number } {
  const r = ratio || 1;
  return { width: Math.floor(clientWidth * r), height: Math.floor(clientHeight * r) };
}

// Seconds since the last frame, capped so a long pause advances at most 0.1 s.
export function frameDelta(nowMs: number, lastMs: number): number {
  return Math.min((nowMs - lastMs) / 1000, 0.1);
}

export class CameraManager {
  x = 0;
  y = 0;
  zoom = 1;
  isDragging = false;
  lastMouseX = 0;
  lastMouseY = 0;
  onUpdateCallback: (() => void) | null = null;
  canvas: HTMLCanvasElement | null;

  constructor(canvas: HTMLCanvasElement) {
    this.canvas = canvas;
  }

  // Fixed function values, so the same references can be removed again.
  // The wheel zooms toward the pointer.
  handleWheel = (e: WheelEvent): void => {
    e.preventDefault();
    const canvas = this.canvas;
    const { dx, dy } = canvas ? pointerOffset(e.clientX, e.clientY, canvas.getBoundingClientRect(), canvas.width, canvas.height) : { dx: 0, dy: 0 };
    this.set(wheelZoomAt(this, e.deltaY, dx, dy));
    this.onUpdateCallback?.();
  };

  handleMouseDown = (e: MouseEvent): void => {
    this.isDragging = true;
    this.lastMouseX = e.clientX;
    this.lastMouseY = e.clientY;
  };

  handleMouseMove = (e: MouseEvent): void => {
    if (!this.isDragging) return;
    const moved = dragCamera(this, e.clientX - this.lastMouseX, e.clientY - this.lastMouseY);
    this.x = moved.x;
    this.y = moved.y;
    this.lastMouseX = e.clientX;
    this.lastMouseY = e.clientY;
    this.onUpdateCallback?.();
  };

  handleMouseUp = (): void => {
    this.isDragging = false;
  };

  setupInteractions(callback: () => void): void {
    this.onUpdateCallback = callback;
    if (!this.canvas) return;
    this.canvas.addEventListener('wheel', this.handleWheel, { passive: false });
    this.canvas.addEventListener('mousedown', this.handleMouseDown);
    window.addEventListener('mousemove', this.handleMouseMove);
    window.addEventListener('mouseup', this.handleMouseUp);
  }

  set(pose: CameraPose): void {
    this.x = pose.x;
    this.y = pose.y;
    this.zoom = pose.zoom;
  }

  dispose(): void {
    console.log('[CameraManager] Hard-removing window listeners to kill context');
    this.canvas?.removeEventListener('wheel', this.handleWheel);
    this.canvas?.removeEventListener('mousedown', this.handleMouseDown);
    window.removeEventListener('mousemove', this.handleMouseMove);
    window.removeEventListener('mouseup', this.handleMouseUp);
    this.isDragging = false;
    this.onUpdateCallback = null;
    this.canvas = null;
  }
}
