// Drawing an export's frames: each frame is posed, drawn once at the
// export's size into a framebuffer of its own (never the page's canvas, so
// nothing is composited or resized), read back once and sent raw to the
// back end, which encodes it. The next frame is drawn while the back end
// encodes the last.
import type { Rgb } from '../backgroundLayer';
import type { SpinePlayerBase } from '../playerBase';
import type { FramePlan } from './framing';
import { openFrameSink } from './frameSink';

export class ExportCancelled extends Error {
  constructor() {
    super('Export cancelled');
  }
}

export type Progress = (done: number) => void;

// Frames sent and not yet encoded: one encoding, one waiting.
const IN_FLIGHT = 2;

export interface ClipRun {
  track: number;
  fps: number;
  frames: number;
  // The first frame keeps the pose on screen (a still) instead of posing
  // the track at its start.
  still?: boolean;
  // "#rrggbb" the frames will lie over (blend modes compose against it), or
  // null for transparent frames.
  background: string | null;
}

function rgbOf(hex: string): Rgb {
  const n = parseInt(hex.slice(1, 7), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

function offscreenTarget(gl: WebGLRenderingContext, width: number, height: number) {
  const limit = Math.min(gl.getParameter(gl.MAX_TEXTURE_SIZE) as number, gl.getParameter(gl.MAX_RENDERBUFFER_SIZE) as number);
  if (width > limit || height > limit) throw new Error(`${width} × ${height} is more than this graphics driver draws (${limit} a side)`);
  const texture = gl.createTexture();
  const framebuffer = gl.createFramebuffer();
  gl.bindTexture(gl.TEXTURE_2D, texture);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.bindTexture(gl.TEXTURE_2D, null);
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
  const complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  const dispose = () => {
    gl.deleteFramebuffer(framebuffer);
    gl.deleteTexture(texture);
  };
  if (!complete) {
    dispose();
    throw new Error(`the graphics driver cannot draw ${width} × ${height} off screen`);
  }
  return { framebuffer, dispose };
}

// Draws the frames of `run` as `plan` frames them and sends each to the
// back end's export file `file`. The player's loop is held meanwhile and
// the track's time put back afterwards.
export async function renderClip(player: SpinePlayerBase, plan: FramePlan, run: ClipRun, file: string, progress: Progress, signal: AbortSignal): Promise<void> {
  const gl = player.gl;
  if (!gl) throw new Error('Nothing to draw');
  const entry = player.state?.getCurrent(run.track);
  if (!run.still && !entry?.animation) throw new Error(`Track ${run.track} has no animation to export`);
  const before: number = entry?.trackTime ?? 0;
  const sink = await openFrameSink();
  let target: ReturnType<typeof offscreenTarget>;
  try {
    target = offscreenTarget(gl, plan.width, plan.height);
  } catch (err) {
    sink.close();
    throw err;
  }
  const pending: Promise<void>[] = [];
  const background = run.background ? rgbOf(run.background) : null;
  // One buffer for every frame (sending copies it): 4 MB made afresh per
  // frame kept the garbage collector busy.
  const pixels = new Uint8Array(plan.width * plan.height * 4);
  player.holdLoop();
  try {
    for (let i = 0; i < run.frames; i++) {
      if (signal.aborted) throw new ExportCancelled();
      if (!run.still) player.poseAt(run.track, i / run.fps, i === 0 ? 0 : 1 / run.fps);
      gl.bindFramebuffer(gl.FRAMEBUFFER, target.framebuffer);
      player.renderView(plan.view, plan.width, plan.height, background);
      gl.readPixels(0, 0, plan.width, plan.height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      const sent = sink.send(`${file}/${i}`, pixels).then(() => progress(i + 1));
      // A refusal is seen when its turn comes; until then it must not count as unhandled.
      sent.catch(() => {});
      pending.push(sent);
      if (pending.length >= IN_FLIGHT) await pending.shift();
      // A turn of the event loop, so a click on Cancel is seen between frames.
      await new Promise<void>((resolve) => setTimeout(resolve, 0));
    }
    while (pending.length) await pending.shift();
  } finally {
    await Promise.allSettled(pending);
    sink.close();
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    target.dispose();
    if (entry && player.state?.getCurrent(run.track) === entry) entry.trackTime = before;
    player.updateCamera();
    player.releaseLoop();
  }
}
