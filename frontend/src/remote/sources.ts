// The page's copy of the configured remote sources, kept in step with the
// back end's remotes.json after every save and delete.
import { RemoteHandler, type MappingRule, type RemoteSource } from '../bridge/remoteHandler';
import { remoteSources } from '../shell/stores';

function plainRule(r: MappingRule): MappingRule {
  return { id: r.id, label: r.label, key: r.key };
}

function plainSource(s: RemoteSource): RemoteSource {
  return {
    id: s.id,
    name: s.name,
    active: s.active,
    baseUrl: s.baseUrl,
    remoteRoot: s.remoteRoot,
    metadataUrl: s.metadataUrl,
    mode: s.mode,
    folderPaths: s.folderPaths,
    mappingRules: (s.mappingRules ?? []).map(plainRule),
    lastUpdated: s.lastUpdated,
  };
}

export async function loadRemoteSources(): Promise<void> {
  try {
    const sources = await RemoteHandler.GetRemotes();
    remoteSources.set(sources ? sources.map(plainSource) : []);
  } catch (err) {
    console.error('Failed to load remotes:', err);
  }
}

export async function saveRemoteSource(source: RemoteSource): Promise<void> {
  const record: RemoteSource = {
    ...plainSource(source),
    mappingRules: (source.mappingRules ?? []).map(plainRule),
    lastUpdated: Date.now(),
  };
  try {
    await RemoteHandler.SaveRemote(record);
    await loadRemoteSources();
  } catch (err) {
    console.error('Failed to save remote source:', err);
    throw err;
  }
}

export async function deleteRemoteSource(id: string): Promise<void> {
  try {
    await RemoteHandler.DeleteRemote(id);
    await loadRemoteSources();
  } catch (err) {
    console.error('Failed to delete remote source:', err);
  }
}

// A random version 4 UUID (randomUUID needs a secure context; the fallback does not).
export function newSourceId(): string {
  const c = globalThis.crypto;
  if (c?.randomUUID) return c.randomUUID();
  const b = new Uint8Array(16);
  c.getRandomValues(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
