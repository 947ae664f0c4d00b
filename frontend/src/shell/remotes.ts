// Loads the configured remote sources into their store at start.
import { call } from '../bridge/runtime';
import { remoteSources } from './stores';

interface MappingRule {
  id: string;
  label: string;
  key: string;
}

export async function loadRemoteSources(): Promise<void> {
  try {
    const sources = await call<Record<string, unknown>[] | null>('remote.RemoteHandler.GetRemotes');
    remoteSources.set(
      (sources ?? []).map((s) => ({
        ...s,
        mappingRules: ((s.mappingRules as MappingRule[] | null) ?? []).map(({ id, label, key }) => ({ id, label, key })),
      })),
    );
  } catch (err) {
    console.error('Failed to load remotes:', err);
  }
}
