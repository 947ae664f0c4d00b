// The canvas the page's first script made is taken once, and only when its
// context was asked for as the viewer asks; any other gives its context back.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { takeEarlyCanvas, type CanvasKind } from '../../src/viewer/earlyCanvas';
import { CONTEXT_ATTRIBUTES } from '../../src/viewer/playerBase';

// A canvas holding one context of `type`, as the browser keeps it.
function fakeCanvas(type: 'webgl' | 'webgl2', lost = false) {
  const loseContext = vi.fn();
  const gl = { isContextLost: () => lost, getExtension: (name: string) => (name === 'WEBGL_lose_context' ? { loseContext } : null) };
  const canvas = { width: 1400, height: 900, getContext: (asked: string) => (asked === type ? gl : null) };
  return { canvas: canvas as unknown as HTMLCanvasElement, loseContext };
}

function made(kind: CanvasKind, canvas: HTMLCanvasElement, attributes: WebGLContextAttributes) {
  (globalThis as { window?: unknown }).window = { __orvaneEarly: { calls: {}, canvas: { kind, canvas, attributes } } };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('takeEarlyCanvas', () => {
  it.each([
    { kind: '4.x' as const, type: 'webgl2' as const },
    { kind: '4.x' as const, type: 'webgl' as const },
    { kind: '3.8' as const, type: 'webgl' as const },
  ])('hands over a $kind canvas with a $type context once', ({ kind, type }) => {
    const { canvas, loseContext } = fakeCanvas(type);
    made(kind, canvas, { ...CONTEXT_ATTRIBUTES });
    expect(takeEarlyCanvas()).toMatchObject({ kind, canvas });
    expect(takeEarlyCanvas()).toBeNull();
    expect(loseContext).not.toHaveBeenCalled();
  });

  it.each([
    { what: 'other attributes', attributes: { ...CONTEXT_ATTRIBUTES, antialias: !CONTEXT_ATTRIBUTES.antialias }, lost: false },
    { what: 'an attribute more', attributes: { ...CONTEXT_ATTRIBUTES, desynchronized: true }, lost: false },
    { what: 'a lost context', attributes: { ...CONTEXT_ATTRIBUTES }, lost: true },
  ])('gives back a canvas with $what', ({ attributes, lost }) => {
    const { canvas, loseContext } = fakeCanvas('webgl2', lost);
    made('4.x', canvas, attributes);
    expect(takeEarlyCanvas()).toBeNull();
    expect(loseContext).toHaveBeenCalledOnce();
    expect([canvas.width, canvas.height]).toEqual([0, 0]);
  });

  it('answers null when the first script made none', () => {
    expect(takeEarlyCanvas()).toBeNull();
    (globalThis as { window?: unknown }).window = { __orvaneEarly: { calls: {} } };
    expect(takeEarlyCanvas()).toBeNull();
  });
});
