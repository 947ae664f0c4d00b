// What a page image holds before the runtimes upload it: whether it decodes
// at all (a browser may show a damaged PNG in an <img> yet hand WebGL
// nothing, which draws the skeleton as a black silhouette), and, when asked,
// whether its colour is premultiplied by alpha (3.8 atlases never say).
// Runs in a worker; the same code serves the page when no worker starts.

export interface PageReport {
  url: string;
  // Why the image cannot be used, or null.
  problem: string | null;
  // Premultiplied colour: true or false when the texels tell, null when not
  // asked or when too few translucent texels were seen to be sure.
  premultiplied: boolean | null;
  // The request itself failed (no answer at all): this thread may not reach
  // the URL, so nothing is known.
  unreachable?: boolean;
}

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

async function texelsPremultiplied(bitmap: ImageBitmap, pause: () => Promise<void>): Promise<boolean | null> {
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

// Fetches and decodes one page image; `samplePma` also reads its texels.
// `pause` lets a caller on the page's own thread yield between strips.
export async function inspectPageImage(url: string, samplePma: boolean, pause: () => Promise<void> = async () => {}): Promise<PageReport> {
  const report: PageReport = { url, problem: null, premultiplied: null };
  let response: Response;
  try {
    response = await fetch(url);
  } catch {
    report.unreachable = true;
    return report;
  }
  if (response.status === 404) {
    report.problem = 'missing';
    return report;
  }
  if (!response.ok) {
    report.problem = `it could not be read (HTTP ${response.status})`;
    return report;
  }
  let body: Blob;
  try {
    body = await response.blob();
  } catch {
    report.unreachable = true;
    return report;
  }
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(body, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  } catch (err) {
    const why = err instanceof Error ? err.message : String(err);
    report.problem = `the file is damaged or not an image the viewer can decode (${why.replace(/\.$/, '')})`;
    return report;
  }
  try {
    if (samplePma) report.premultiplied = await texelsPremultiplied(bitmap, pause);
  } finally {
    bitmap.close();
  }
  return report;
}
