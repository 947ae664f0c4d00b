// The exports that drive the player frame by frame: its loop is held, the
// export poses the skeleton at each moment it records, and the track's time
// is put back afterwards.
import { TIMELINE_FPS, type SpinePlayerBase } from '../playerBase';
import { encodePng } from './pixels';
import { webmFile, type EncodedFrame } from './webm';

export class ExportCancelled extends Error {
  constructor() {
    super('Export cancelled');
  }
}

export type Progress = (done: number, total: number) => void;

// Frames of one loop at TIMELINE_FPS: frame i shows the time i / fps, and
// the loop's end (which is its start again) is not repeated.
export function loopFrameCount(duration: number): number {
  return Math.max(1, Math.ceil(duration * TIMELINE_FPS - 1e-6));
}

// "<base>_0007.png": numbered from 0, wide enough that the names sort.
export function frameFileName(base: string, index: number, total: number): string {
  const width = Math.max(4, String(Math.max(0, total - 1)).length);
  return `${base}_${String(index).padStart(width, '0')}.png`;
}

// A name from user-given parts that every file system takes.
export function safeFileName(text: string): string {
  // eslint-disable-next-line no-control-regex
  const clean = text.replace(/[\u0000-\u001f\\/:*?"<>|]+/g, '_').replace(/\s+/g, '_').replace(/^\.+/, '');
  return clean.slice(0, 120) || 'export';
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function drivingPlayer<T>(player: SpinePlayerBase, track: number, work: (duration: number) => Promise<T>): Promise<T> {
  const entry = player.state?.getCurrent(track);
  if (!entry?.animation) throw new Error(`Track ${track} has no animation to export`);
  const before: number = entry.trackTime;
  player.holdLoop();
  try {
    return await work(entry.animation.duration);
  } finally {
    if (player.state?.getCurrent(track) === entry) entry.trackTime = before;
    player.releaseLoop();
  }
}

// One loop of the track's animation as PNG files, handed to `take` one by one.
export function exportSequence(
  player: SpinePlayerBase,
  track: number,
  options: { scale: number; background: string | null },
  take: (index: number, total: number, png: Blob) => Promise<void>,
  progress: Progress,
  signal: AbortSignal,
): Promise<number> {
  return drivingPlayer(player, track, async (duration) => {
    const total = loopFrameCount(duration);
    for (let i = 0; i < total; i++) {
      if (signal.aborted) throw new ExportCancelled();
      player.poseAt(track, i / TIMELINE_FPS, i === 0 ? 0 : 1 / TIMELINE_FPS);
      const shot = player.snapshot(options.scale, options.background ? player.background : null);
      if (!shot) throw new Error('Nothing to draw');
      await take(i, total, await encodePng(shot, options.background));
      progress(i + 1, total);
      await nextTask();
    }
    return total;
  });
}

// The recorded canvas: the player's canvas copied over the background,
// with even sides (the video encoder asks for them).
function recordingCanvas(player: SpinePlayerBase, background: string) {
  const source = player.canvas;
  const out = document.createElement('canvas');
  out.width = Math.max(2, source.width & ~1);
  out.height = Math.max(2, source.height & ~1);
  const ctx = out.getContext('2d')!;
  const copy = () => {
    player.drawFrame();
    // Read in the same task as the drawing, while the buffer holds it.
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, out.width, out.height);
    ctx.drawImage(source, 0, 0);
  };
  return { out, copy };
}

// One loop of the track's animation as a WebM video over `background` (a
// video has no transparency). Where the page can encode video itself, every
// frame at 30 fps is posed and encoded with its exact time, so none is
// dropped however slow the machine; elsewhere the canvas is recorded while
// the loop plays in real time.
export function exportVideo(player: SpinePlayerBase, track: number, background: string, progress: Progress, signal: AbortSignal): Promise<Blob> {
  return drivingPlayer(player, track, (duration) =>
    typeof VideoEncoder === 'function' ? encodeVideo(player, track, background, duration, progress, signal) : recordVideo(player, track, background, duration, progress, signal),
  );
}

async function encodeVideo(player: SpinePlayerBase, track: number, background: string, duration: number, progress: Progress, signal: AbortSignal): Promise<Blob> {
  const { out, copy } = recordingCanvas(player, background);
  const frames: EncodedFrame[] = [];
  let failure: unknown = null;
  const encoder = new VideoEncoder({
    output: (chunk) => {
      const data = new Uint8Array(chunk.byteLength);
      chunk.copyTo(data);
      frames.push({ timestamp: chunk.timestamp, key: chunk.type === 'key', data });
    },
    error: (err) => (failure = err),
  });
  encoder.configure({ codec: 'vp8', width: out.width, height: out.height, bitrate: 8_000_000, framerate: TIMELINE_FPS });
  const total = loopFrameCount(duration);
  const frameUs = 1e6 / TIMELINE_FPS;
  try {
    for (let i = 0; i < total; i++) {
      if (signal.aborted) throw new ExportCancelled();
      if (failure) throw failure;
      player.poseAt(track, i / TIMELINE_FPS, i === 0 ? 0 : 1 / TIMELINE_FPS);
      copy();
      const frame = new VideoFrame(out, { timestamp: Math.round(i * frameUs), duration: Math.round(frameUs) });
      // A key frame every second keeps each cluster short.
      encoder.encode(frame, { keyFrame: i % TIMELINE_FPS === 0 });
      frame.close();
      progress(i + 1, total);
      while (encoder.encodeQueueSize > 2) await new Promise((resolve) => setTimeout(resolve, 5));
      await nextTask();
    }
    await encoder.flush();
    if (failure) throw failure;
  } finally {
    if (encoder.state !== 'closed') encoder.close();
  }
  frames.sort((a, b) => a.timestamp - b.timestamp);
  return new Blob([webmFile(frames, out.width, out.height, total / TIMELINE_FPS)], { type: 'video/webm' });
}

function webmType(): string {
  const types = ['video/webm;codecs=vp8', 'video/webm;codecs=vp9', 'video/webm'];
  return types.find((t) => MediaRecorder.isTypeSupported(t)) ?? 'video/webm';
}

async function recordVideo(player: SpinePlayerBase, track: number, background: string, duration: number, progress: Progress, signal: AbortSignal): Promise<Blob> {
  if (typeof MediaRecorder !== 'function') throw new Error('this window can neither encode nor record video');
  const { out, copy } = recordingCanvas(player, background);
  const stream = out.captureStream(TIMELINE_FPS);
  const recorder = new MediaRecorder(stream, { mimeType: webmType(), videoBitsPerSecond: 8_000_000 });
  const chunks: Blob[] = [];
  recorder.ondataavailable = (e) => {
    if (e.data.size > 0) chunks.push(e.data);
  };
  const stopped = new Promise<void>((resolve) => (recorder.onstop = () => resolve()));
  // The last pose shown is just short of the loop's end, which is its start.
  const end = Math.max(0, duration - 1e-4);
  try {
    player.poseAt(track, 0, 0);
    copy();
    recorder.start();
    await new Promise<void>((resolve, reject) => {
      const start = performance.now();
      let last = start;
      const step = (now: number) => {
        if (signal.aborted) return reject(new ExportCancelled());
        const t = Math.max(0, (now - start) / 1000);
        player.poseAt(track, Math.min(t, end), Math.max(0, (now - last) / 1000));
        last = now;
        copy();
        progress(Math.min(t, duration), duration);
        if (t >= duration) resolve();
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  } finally {
    if (recorder.state !== 'inactive') {
      recorder.stop();
      await stopped;
    }
    for (const t of stream.getTracks()) t.stop();
  }
  return new Blob(chunks, { type: 'video/webm' });
}
