// What the build's version says about its maturity, for the texts that show
// it: the pre-release tag of its semantic version ("1.0.3-alpha.2" is
// "ALPHA"), or "STABLE" for a release.
export function releaseStage(semVer: string): string {
  const pre = /^[^-+]*-([0-9A-Za-z-]+)/.exec(semVer.trim())?.[1] ?? '';
  const word = pre.split('.')[0];
  return word ? word.toUpperCase() : 'STABLE';
}
