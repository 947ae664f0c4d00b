// Drawing against the viewer's background colour. Multiply and screen slots
// read the colour beneath them, so a canvas cleared to transparent black
// draws them as if the background were black. The frame is therefore drawn
// over the background colour itself (alpha 0, so alpha still counts only
// what the skeleton covers) and the background is then taken out again:
//
//   colour ← colour − (1 − alpha) × background
//
// which leaves the premultiplied layer that, laid over the background by the
// page, gives back exactly the runtime's picture on an opaque canvas of that
// colour. The page keeps painting the background (with its opacity and
// effects) under the canvas, so a see-through background still shows what
// lies behind it.
import { drawingKit } from './drawingKits';

export type Rgb = readonly [number, number, number];

const VERTEX = `attribute vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
const FRAGMENT = `precision mediump float;
uniform vec4 colour;
void main() { gl_FragColor = colour; }`;

interface LayerKit {
  program: WebGLProgram;
  buffer: WebGLBuffer;
  // Asked for at the first use: asking waits for the program to be linked.
  locations: { colour: WebGLUniformLocation | null; corner: number } | null;
  dispose(): void;
}

const KIT = Symbol('background layer');

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader {
  const shader = gl.createShader(type)!;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  return shader;
}

function layerKit(gl: WebGLRenderingContext, canvas: HTMLCanvasElement): LayerKit {
  return drawingKit(canvas, KIT, () => {
    const program = gl.createProgram()!;
    const shaders = [compile(gl, gl.VERTEX_SHADER, VERTEX), compile(gl, gl.FRAGMENT_SHADER, FRAGMENT)];
    for (const s of shaders) gl.attachShader(program, s);
    gl.linkProgram(program);
    const buffer = gl.createBuffer()!;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
    return {
      program,
      buffer,
      locations: null,
      dispose: () => {
        gl.deleteBuffer(buffer);
        gl.deleteProgram(program);
        for (const s of shaders) gl.deleteShader(s);
      },
    };
  });
}

// Starts building the layer's program for the canvas's context, without
// waiting for it: the GPU process compiles it while the page goes on, and
// the first frame finds it linked.
export function prepareBackgroundLayer(gl: WebGLRenderingContext, canvas: HTMLCanvasElement): void {
  layerKit(gl, canvas);
  gl.flush();
}

// Starts a frame: the background colour with alpha 0 (`null`: transparent).
export function clearToBackground(gl: WebGLRenderingContext, background: Rgb | null): void {
  const [r, g, b] = background ?? [0, 0, 0];
  gl.clearColor(r, g, b, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
}

// Ends a frame begun by clearToBackground: takes the background out where
// the skeleton does not fully cover it. `setBlend` is the context's own
// blendFuncSeparate (the players wrap the context's).
export function takeOutBackground(
  gl: WebGLRenderingContext,
  canvas: HTMLCanvasElement,
  background: Rgb | null,
  setBlend: (srcRgb: number, dstRgb: number, srcAlpha: number, dstAlpha: number) => void,
): void {
  if (!background || background.every((c) => c === 0)) return;
  const kit = layerKit(gl, canvas);
  const at = (kit.locations ??= { colour: gl.getUniformLocation(kit.program, 'colour'), corner: gl.getAttribLocation(kit.program, 'corner') });
  gl.useProgram(kit.program);
  gl.uniform4f(at.colour, background[0], background[1], background[2], 0);
  gl.bindBuffer(gl.ARRAY_BUFFER, kit.buffer);
  gl.enableVertexAttribArray(at.corner);
  gl.vertexAttribPointer(at.corner, 2, gl.FLOAT, false, 0, 0);
  gl.enable(gl.BLEND);
  // colour: destination − source × (1 − destination alpha); alpha kept.
  gl.blendEquationSeparate(gl.FUNC_REVERSE_SUBTRACT, gl.FUNC_ADD);
  setBlend(gl.ONE_MINUS_DST_ALPHA, gl.ONE, gl.ZERO, gl.ONE);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.blendEquation(gl.FUNC_ADD);
  gl.disableVertexAttribArray(at.corner);
  gl.bindBuffer(gl.ARRAY_BUFFER, null);
  gl.useProgram(null);
}

// "#rrggbb" as colour channels from 0 to 1.
export function rgbOfHex(hex: string): Rgb {
  const h = hex.replace('#', '');
  const channel = (i: number) => (parseInt(h.slice(i, i + 2), 16) || 0) / 255;
  return [channel(0), channel(2), channel(4)];
}
