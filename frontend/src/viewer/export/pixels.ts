// Turning a read-back drawing buffer into a picture file: WebGL hands rows
// bottom up with colour premultiplied by alpha; image data wants rows top
// down with straight colour.

export interface Shot {
  width: number;
  height: number;
  pixels: Uint8Array;
}

export function straightTopDown(shot: Shot): Uint8ClampedArray<ArrayBuffer> {
  const { width, height, pixels } = shot;
  const out = new Uint8ClampedArray(width * height * 4);
  const row = width * 4;
  for (let y = 0; y < height; y++) {
    const from = (height - 1 - y) * row;
    const to = y * row;
    for (let i = 0; i < row; i += 4) {
      const a = pixels[from + i + 3];
      out[to + i + 3] = a;
      if (a === 0) continue;
      const k = 255 / a;
      out[to + i] = pixels[from + i] * k;
      out[to + i + 1] = pixels[from + i + 1] * k;
      out[to + i + 2] = pixels[from + i + 2] * k;
    }
  }
  return out;
}

function canvasBlob(canvas: HTMLCanvasElement, type: string): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error('the picture could not be encoded'))), type));
}

// The shot as a canvas, over `background` (a CSS colour) or transparent.
export function shotCanvas(shot: Shot, background: string | null): HTMLCanvasElement {
  const layer = document.createElement('canvas');
  layer.width = shot.width;
  layer.height = shot.height;
  layer.getContext('2d')!.putImageData(new ImageData(straightTopDown(shot), shot.width, shot.height), 0, 0);
  if (!background) return layer;
  const out = document.createElement('canvas');
  out.width = shot.width;
  out.height = shot.height;
  const ctx = out.getContext('2d')!;
  ctx.fillStyle = background;
  ctx.fillRect(0, 0, out.width, out.height);
  ctx.drawImage(layer, 0, 0);
  return out;
}

export function encodePng(shot: Shot, background: string | null): Promise<Blob> {
  return canvasBlob(shotCanvas(shot, background), 'image/png');
}
