// What an export is made of: its format, the world rectangle it frames, the
// pixel size that rectangle becomes, and the frames of the loop.
import type { Bounds, CameraPose } from '../camera';

export type FormatId = 'png' | 'gif' | 'apng' | 'mp4' | 'webm' | 'mov' | 'png-sequence';

export interface ExportFormat {
  id: FormatId;
  label: string;
  ext: string;
  // Keeps transparency; without it frames lie over the background.
  alpha: boolean;
  // The codec wants even sides.
  even: boolean;
  // Moves: more than one frame.
  animated: boolean;
}

export const FORMATS: readonly ExportFormat[] = [
  { id: 'png', label: 'Frame (PNG)', ext: 'png', alpha: true, even: false, animated: false },
  { id: 'gif', label: 'GIF', ext: 'gif', alpha: true, even: false, animated: true },
  { id: 'apng', label: 'APNG', ext: 'png', alpha: true, even: false, animated: true },
  { id: 'mp4', label: 'MP4', ext: 'mp4', alpha: false, even: true, animated: true },
  { id: 'webm', label: 'WebM', ext: 'webm', alpha: true, even: true, animated: true },
  { id: 'mov', label: 'MOV', ext: 'mov', alpha: true, even: false, animated: true },
  { id: 'png-sequence', label: 'PNG sequence', ext: 'png', alpha: true, even: false, animated: true },
];

export function formatById(id: FormatId): ExportFormat {
  return FORMATS.find((f) => f.id === id) ?? FORMATS[0];
}

// The largest side the back end encodes.
export const MAX_SIDE = 8192;

export type Framing = 'animation' | 'camera';
// By scale, or by pixels: a width and a height the rectangle is fitted
// into (centred), or a width alone with the height following the shape.
export type SizeChoice = { by: 'scale'; scale: number } | { by: 'size'; width: number; height: number | null };

export interface FramePlan {
  view: CameraPose;
  width: number;
  height: number;
}

// The pixel size and view for `rect` (world units) with `margin` pixels on
// every side. By scale, `unit` is the world units one pixel shows at scale 1
// (1 for the skeleton's own size, the camera's zoom for what is on screen).
// Codecs that want even sides get one more pixel where needed, the view
// widened to match.
export function planFrame(rect: Bounds, margin: number, size: SizeChoice, unit: number, even: boolean): FramePlan | string {
  const m = Math.max(0, Math.round(margin));
  if (!(rect.width > 0 && rect.height > 0)) return 'There is nothing to frame.';
  let zoom: number;
  let width: number;
  let height: number;
  if (size.by === 'scale') {
    if (!(size.scale > 0)) return 'The scale must be more than 0.';
    zoom = unit / size.scale;
    width = Math.ceil(rect.width / zoom - 1e-6) + 2 * m;
    height = Math.ceil(rect.height / zoom - 1e-6) + 2 * m;
  } else {
    const fixed = size.height !== null && size.height > 0;
    if (!(size.width > 2 * m) || (fixed && !(size.height! > 2 * m))) return `Width and height must be more than twice the margin (${2 * m} px).`;
    zoom = fixed ? Math.max(rect.width / (size.width - 2 * m), rect.height / (size.height! - 2 * m)) : rect.width / (size.width - 2 * m);
    width = Math.round(size.width);
    height = fixed ? Math.round(size.height!) : Math.ceil(rect.height / zoom - 1e-6) + 2 * m;
  }
  if (!(zoom > 0) || !Number.isFinite(zoom)) return 'There is nothing to frame.';
  if (even) {
    width += width & 1;
    height += height & 1;
  }
  width = Math.max(1, width);
  height = Math.max(1, height);
  if (width > MAX_SIDE || height > MAX_SIDE) return `${width} × ${height} is too large: at most ${MAX_SIDE} pixels a side.`;
  return { view: { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2, zoom }, width, height };
}

// Frames of `loops` loops at `fps`: frame i shows the time i / fps, and a
// loop's end (its start again) is never a frame, so the clip loops without
// a stutter. Durations are stored rounded (0.6667 s for 20 frames at 30
// fps): a frame that would fall within a twentieth of a frame of the end is
// the seam too.
export function clipFrames(duration: number, fps: number, loops = 1): number {
  const perLoop = Math.max(1, Math.ceil(duration * fps - 0.05));
  return perLoop * Math.max(1, Math.floor(loops));
}

// A name from user-given parts that every file system takes.
export function safeFileName(text: string): string {
  // eslint-disable-next-line no-control-regex
  const clean = text.replace(/[\u0000-\u001f\u007f\\/:*?"<>|]+/g, '_').replace(/\s+/g, '_').replace(/^\.+/, '');
  return clean.slice(0, 120) || 'export';
}

export const DEFAULT_PATTERN = '{asset}_{animation}';

// The file name of one exported animation: the pattern with its fields
// filled in, made safe, with the format's extension.
export function exportFileName(pattern: string, fields: { asset: string; animation: string }, format: ExportFormat): string {
  const base = (pattern.trim() || DEFAULT_PATTERN).replace(/\{(asset|animation)\}/g, (_, key: 'asset' | 'animation') => fields[key]);
  const name = safeFileName(base);
  return format.id === 'png-sequence' ? name : `${name}.${format.ext}`;
}
