// Whether a page image's colour is premultiplied by alpha (3.8 atlases never
// say): a premultiplied image has no texel whose colour exceeds its alpha.
// Pure of the page's state: the page-image worker reads texels with it too.
import { atlasDeclaresPma, atlasNameMarksPma } from './assetFiles';

// Translucent texels needed before "no colour above alpha" counts as proof.
const MIN_TRANSLUCENT = 256;
const STRIP_ROWS = 64;

// Tallies texels of straight RGBA read back from a 2D canvas. The canvas
// keeps colour premultiplied in 8 bits, so a premultiplied texel (colour ≤
// alpha a) can read back up to about 128 / a above its alpha; only colour
// beyond that counts as straight.
export class PremultipliedTally {
  translucent = 0;
  straight = false;

  add(rgba: ArrayLike<number>): void {
    for (let i = 0; i < rgba.length && !this.straight; i += 4) {
      const a = rgba[i + 3];
      if (a === 0 || a === 255) continue;
      this.translucent++;
      const limit = a + 128 / a + 1;
      if (rgba[i] > limit || rgba[i + 1] > limit || rgba[i + 2] > limit) this.straight = true;
    }
  }

  verdict(): boolean | null {
    if (this.straight) return false;
    return this.translucent >= MIN_TRANSLUCENT ? true : null;
  }
}

// Whether a decoded page (straight alpha, as the asset fetch hands it) holds
// premultiplied colour, read strip by strip with `pause` between strips so
// the page stays responsive; null when it cannot tell.
export async function texelsPremultiplied(bitmap: ImageBitmap, pause: () => Promise<void>): Promise<boolean | null> {
  if (typeof OffscreenCanvas !== 'function') return null;
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d', { willReadFrequently: true }) as OffscreenCanvasRenderingContext2D | null;
  if (!ctx) return null;
  ctx.drawImage(bitmap, 0, 0);
  const tally = new PremultipliedTally();
  for (let y = 0; y < bitmap.height && !tally.straight; y += STRIP_ROWS) {
    tally.add(ctx.getImageData(0, y, bitmap.width, Math.min(STRIP_ROWS, bitmap.height - y)).data);
    await pause();
  }
  return tally.verdict();
}

// Whether a fresh load takes the pages as premultiplied from the atlas alone:
// its own "pma:" line, or on 3.8 (whose atlases carry none) the official
// exports' mark in the file name.
export function atlasMarksPma(line: string, atlasText: string, atlasName: string | null | undefined): boolean {
  return atlasDeclaresPma(atlasText) || (line === '3.8' && atlasNameMarksPma(atlasName));
}

// What the page texels say when the atlas does not, one verdict per page:
// premultiplied when some page shows it and none shows straight colour.
export function verdictOfPages(verdicts: readonly (boolean | null)[]): boolean {
  return verdicts.includes(false) ? false : verdicts.includes(true);
}

// One page's texels read on the page's own thread, yielding to it between strips.
export function texelsHere(bitmap: ImageBitmap): Promise<boolean | null> {
  // A yield that comes back first in line: a chain of timers is clamped to 4
  // ms each, which a page of many strips spent waiting before its first frame.
  const scheduler = (globalThis as { scheduler?: { yield?: () => Promise<void> } }).scheduler;
  const yieldToPage = scheduler?.yield ? () => scheduler.yield!() : () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  return texelsPremultiplied(bitmap, yieldToPage);
}
