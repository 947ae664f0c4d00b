// Share codes: "ORV:" + URL-safe Base64 (no padding) of a compact JSON payload
// carrying a source's name, repository path, mode, folders and metadata URL.
// A payload within U+0000..U+00FF travels one byte per character, as codes
// always have; any other text travels as UTF-8. The reader tells them apart by
// what the bytes say: only a code that needed UTF-8 decodes to a character
// above U+00FF.
import type { RemoteSource, ServiceHosts } from '../bridge/remoteHandler';
import { DEFAULT_HOSTS } from './serviceHosts';
import { newSourceId } from './sources';

export const SHARE_PREFIX = 'ORV:';

interface Payload {
  n: string;
  p: string;
  m: number;
  f: string[] | null;
  u?: string;
}

const TREE_PATH = /repos\/([^/]+)\/([^/]+)\/git\/trees\/([^?]*)/;

type Shareable = Pick<RemoteSource, 'name' | 'baseUrl' | 'mode' | 'folderPaths' | 'metadataUrl'>;

function payloadOf(source: Shareable): Payload {
  const tree = TREE_PATH.exec(source.baseUrl ?? '');
  const payload: Payload = {
    n: source.name,
    p: tree ? `${tree[1]}/${tree[2]}/${tree[3]}` : source.baseUrl,
    m: source.mode === 'auto' ? 0 : 1,
    f: source.folderPaths,
  };
  if (source.metadataUrl) payload.u = source.metadataUrl;
  return payload;
}

function bytesOf(text: string): Uint8Array {
  // eslint-disable-next-line no-control-regex
  if (/^[\u0000-\u00ff]*$/.test(text)) return Uint8Array.from(text, (c) => c.charCodeAt(0));
  return new TextEncoder().encode(text);
}

function latin1Of(bytes: Uint8Array): string {
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  return text;
}

function textOf(bytes: Uint8Array): string {
  const latin1 = latin1Of(bytes);
  try {
    const utf8 = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    // eslint-disable-next-line no-control-regex
    if (!/^[\u0000-\u00ff]*$/.test(utf8)) return utf8;
  } catch {
    // not UTF-8: a one-byte-per-character code
  }
  return latin1;
}

function toBase64Url(bytes: Uint8Array): string {
  return btoa(latin1Of(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=/g, '');
}

export function encodeShareCode(sources: Shareable | Shareable[]): string {
  const value = Array.isArray(sources) ? sources.map(payloadOf) : payloadOf(sources);
  return SHARE_PREFIX + toBase64Url(bytesOf(JSON.stringify(value)));
}

// "p" holds owner/repository/branch, or a whole base URL for a source that
// is no repository tree; such a URL comes back as base URL and root alike.
function urlsOf(p: string, hosts: ServiceHosts): { baseUrl: string; remoteRoot: string } {
  const parts = p.split('/');
  if (/^[a-z][a-z0-9+.-]*:/i.test(p) || parts.length < 3) return { baseUrl: p, remoteRoot: p };
  const [owner, repo, branch] = parts;
  return {
    baseUrl: `${hosts.githubApi}/repos/${owner}/${repo}/git/trees/${branch}?recursive=1`,
    remoteRoot: `${hosts.githubRaw}/${owner}/${repo}/${branch}/`,
  };
}

// Never throws: text that is no readable code gives an empty list.
export function decodeShareCode(text: string, hosts: ServiceHosts = DEFAULT_HOSTS): RemoteSource[] {
  if (!text.startsWith(SHARE_PREFIX)) return [];
  try {
    const body = text.split(':')[1] ?? '';
    const binary = atob(body.replace(/-/g, '+').replace(/_/g, '/'));
    const json = textOf(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
    const parsed: unknown = JSON.parse(json);
    const list = (Array.isArray(parsed) ? parsed : [parsed]) as Partial<Payload>[];
    return list.map((o) => {
      if (o === null || typeof o !== 'object' || typeof o.p !== 'string') throw new Error('share code without "p"');
      return {
        id: newSourceId(),
        name: typeof o.n === 'string' ? o.n : '',
        active: true,
        ...urlsOf(o.p, hosts),
        metadataUrl: typeof o.u === 'string' ? o.u : '',
        mode: o.m === 0 ? 'auto' : 'manual',
        folderPaths: Array.isArray(o.f) ? o.f.map(String) : [],
        mappingRules: [],
        lastUpdated: Date.now(),
      };
    });
  } catch (err) {
    console.error('Failed to decode share code:', err);
    return [];
  }
}
