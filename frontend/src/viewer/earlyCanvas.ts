// What index.html's first script made for a page that opens on an asset in
// the browser shell: the asset's runtime line (its chunk already asked for)
// and the viewer's canvas with its context, made while the page's code was
// still on its way.
import { CONTEXT_ATTRIBUTES } from './playerBase';

export type CanvasKind = '3.8' | '4.x';

export interface EarlyCanvas {
  kind: CanvasKind;
  canvas: HTMLCanvasElement;
  // What the context was asked for with.
  attributes: WebGLContextAttributes;
}

function early(): Window['__orvaneEarly'] {
  return typeof window === 'undefined' ? undefined : window.__orvaneEarly;
}

// The line whose runtime chunk the first script asked for, or null.
export function earlyRuntimeLine(): string | null {
  return early()?.runtime ?? null;
}

// A canvas's context of `kind`, if it has one.
export function contextOf(canvas: HTMLCanvasElement, kind: CanvasKind): WebGLRenderingContext | null {
  // Asked for another type than the canvas has, getContext answers null.
  return (kind === '4.x' ? (canvas.getContext('webgl2') ?? canvas.getContext('webgl')) : canvas.getContext('webgl')) as WebGLRenderingContext | null;
}

function sameAttributes(a: WebGLContextAttributes, b: WebGLContextAttributes): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof WebGLContextAttributes>;
  return [...keys].every((key) => a[key] === b[key]);
}

// The early canvas, once: only if its context was asked for as the viewer
// asks for its own (the first script cannot read CONTEXT_ATTRIBUTES). One
// made otherwise gives its context back and the viewer makes its own.
export function takeEarlyCanvas(): EarlyCanvas | null {
  const holder = early();
  const made = holder?.canvas;
  if (!holder || !made) return null;
  holder.canvas = null;
  const gl = contextOf(made.canvas, made.kind);
  if (gl && !gl.isContextLost() && sameAttributes(made.attributes, CONTEXT_ATTRIBUTES)) return made;
  gl?.getExtension('WEBGL_lose_context')?.loseContext();
  made.canvas.width = 0;
  made.canvas.height = 0;
  return null;
}
