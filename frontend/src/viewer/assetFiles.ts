// Text rules over atlas files, skeleton JSON and asset-route URLs that the
// players share. Pure functions, so they can be checked without a browser.

// Percent-decodes a URL; a malformed escape leaves the text as it was.
export function safeDecode(url: string): string {
  try {
    return decodeURIComponent(url);
  } catch {
    return url;
  }
}

// Escapes each "/"-separated segment, so "#", "?" and "%" in file and folder
// names stay part of the path while the folders stay folders.
export function escapeSegments(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/');
}

// A record URL (one escaped segment) turned into a path whose folders the
// runtimes can walk for relative page images.
export function segmentedAssetUrl(url: string): string {
  return escapeSegments(safeDecode(url));
}

// The base of a URL for its relative neighbours: everything up to and
// including the last "/", or "" without one.
export function urlBaseOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i >= 0 ? path.slice(0, i + 1) : '';
}

// 3.8 atlases carry no "pma:" line; the official exports mark premultiplied
// pages in the atlas's file name instead.
export function atlasNameMarksPma(name: string | null | undefined): boolean {
  return /[-_]pma\.atlas$/i.test(name ?? '');
}

export function atlasDeclaresPma(atlasText: string): boolean {
  return atlasText.includes('pma:true') || atlasText.includes('pma: true');
}

// Page-image names of an atlas: trimmed lines ending in ".png" in any case.
export function pageImageLines(atlasText: string): string[] {
  return atlasText
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line.toLowerCase().endsWith('.png'));
}

// Where the last folder separator of a local path is ("/" or "\", whatever
// the system), -1 without one.
export function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

// The last part of a local path: what follows its last separator ("" when it
// ends with one).
export function fileNameOf(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

// Names, relative to the atlas's folder, of the images found in that folder or
// below it ("/" between folders whatever the system's separator).
export function pageNamesBeside(atlasPath: string, imagePaths: readonly string[]): string[] {
  const cut = lastSeparator(atlasPath) + 1;
  if (cut === 0) return [];
  const folder = atlasPath.slice(0, cut);
  return imagePaths.filter((p) => p.length > cut && p.startsWith(folder)).map((p) => p.slice(cut).replaceAll('\\', '/'));
}

// The first "size:" entry of an atlas (0 × 0 without one).
export function atlasExpectedSize(atlasText: string): { width: number; height: number } {
  const m = /size:\s*(\d+),\s*(\d+)/.exec(atlasText);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : { width: 0, height: 0 };
}

// The single texture tried when an atlas names no page image.
export function fallbackPageUrl(atlasUrl: string): string {
  return atlasUrl.replace('.atlas', '.png');
}

// Case-blind page lookup: the first loaded path (in load order) whose decoded,
// lower-cased form ends with the last part of the page name.
export function findPagePath(pageName: string, loadedPaths: Iterable<string>): string | null {
  const parts = pageName.split('/');
  const tail = parts[parts.length - 1].toLowerCase();
  for (const path of loadedPaths) {
    if (safeDecode(path).toLowerCase().endsWith(tail)) return path;
  }
  return null;
}

// Old exports in the 3.8 line: 3.7 version tags and image folders that the
// runtime would otherwise try to follow. Returns the console lines to write.
export function patchSkeletonJson(parsed: unknown): string[] {
  const notes: string[] = [];
  const skeleton = (parsed as { skeleton?: unknown } | null)?.skeleton;
  if (!skeleton || typeof skeleton !== 'object') return notes;
  const s = skeleton as { spine?: unknown; images?: unknown };
  if (typeof s.spine === 'string' && s.spine.startsWith('3.7')) {
    notes.push(`[Spine Player] Patching version ${s.spine} -> 3.8.99`);
    s.spine = '3.8.99';
  }
  if (s.images) {
    notes.push(`[Spine Player] Stripping image path: "${String(s.images)}" -> ""`);
    s.images = '';
  }
  return notes;
}

// The text after "/spine-assets/" for messages that name a file.
export function fileLabel(url: string): string {
  const decoded = safeDecode(url);
  const prefix = '/spine-assets/';
  return decoded.startsWith(prefix) ? decoded.slice(prefix.length) : decoded;
}
