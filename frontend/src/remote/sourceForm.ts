// What the source editor turns typed addresses into: discovery and download
// URLs on save, and the typed form back when a source is opened for editing.
import type { ServiceHosts } from '../bridge/remoteHandler';
import { hostName } from './serviceHosts';

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// True when the address names the GitHub web host, in any letter case.
export function isGitHubUrl(url: string, hosts: ServiceHosts): boolean {
  return url.toLowerCase().includes(hostName(hosts.githubWeb).toLowerCase());
}

// A repository address becomes a git-trees URL and a raw or CDN root for the
// branch; anything else is used as typed for both.
export function buildSourceUrls(
  remoteUrl: string,
  useCdn: boolean,
  branch: string,
  hosts: ServiceHosts,
): { baseUrl: string; remoteRoot: string } {
  const trimmed = remoteUrl.endsWith('/') ? remoteUrl.slice(0, -1) : remoteUrl;
  const repo = new RegExp(`${escapeRegExp(hostName(hosts.githubWeb))}/([^/]+)/([^/]+)`).exec(trimmed);
  if (!repo) return { baseUrl: remoteUrl, remoteRoot: remoteUrl };
  const [, owner, name] = repo;
  return {
    baseUrl: `${hosts.githubApi}/repos/${owner}/${name}/git/trees/${branch}?recursive=1`,
    remoteRoot: useCdn ? `${hosts.cdn}/gh/${owner}/${name}@${branch}/` : `${hosts.githubRaw}/${owner}/${name}/${branch}/`,
  };
}

// A file page on the web host becomes the file's raw address.
export function rawMetadataUrl(url: string, hosts: ServiceHosts): string {
  if (!url) return '';
  const web = hostName(hosts.githubWeb);
  const raw = hostName(hosts.githubRaw);
  if (!url.includes(web) || url.includes(raw)) return url;
  return url.replace(web, raw).replace('/blob/', '/');
}

// The typed form of a saved source: its repository address, its branch
// (undefined when the base URL names none) and the download host choice.
export function formFromSource(
  baseUrl: string,
  remoteRoot: string,
  hosts: ServiceHosts,
): { remoteUrl: string; branch?: string; useCdn: boolean } {
  const useCdn = remoteRoot.includes('jsdelivr') || remoteRoot.includes(hostName(hosts.cdn));
  if (!baseUrl.includes(`${hostName(hosts.githubApi)}/repos`)) return { remoteUrl: baseUrl, useCdn };
  const repo = /repos\/([^/]+)\/([^/?]+)/.exec(baseUrl);
  const remoteUrl = repo ? `${hosts.githubWeb}/${repo[1]}/${repo[2]}` : baseUrl;
  const at = baseUrl.indexOf('/git/trees/');
  const branch = at < 0 ? undefined : baseUrl.slice(at + '/git/trees/'.length).split(/[?/]/)[0];
  return { remoteUrl, branch, useCdn };
}

// Folder rows that are empty or blank are dropped; the rest keep their blanks.
export function keptFolderPaths(rows: string[]): string[] {
  return rows.filter((r) => r.trim() !== '');
}
