// The outside services' base URLs. The back end owns the settings; the page
// asks for them once and starts from the real hosts until the answer comes.
import { get, writable } from 'svelte/store';
import { RemoteHandler, type ServiceHosts } from '../bridge/remoteHandler';

export const DEFAULT_HOSTS: ServiceHosts = {
  githubApi: 'https://api.github.com',
  githubRaw: 'https://raw.githubusercontent.com',
  githubWeb: 'https://github.com',
  cdn: 'https://cdn.jsdelivr.net',
};

export const serviceHosts = writable<ServiceHosts>(DEFAULT_HOSTS);

let loading: Promise<void> | null = null;

export function loadServiceHosts(): Promise<void> {
  loading ??= RemoteHandler.GetServiceHosts()
    .then((hosts) => {
      if (hosts) serviceHosts.set({ ...DEFAULT_HOSTS, ...hosts });
    })
    .catch((err) => console.error('Failed to load service hosts:', err));
  return loading;
}

export function currentHosts(): ServiceHosts {
  return get(serviceHosts);
}

// A service's name as it appears inside URLs: its base URL without the scheme.
export function hostName(baseUrl: string): string {
  const at = baseUrl.indexOf('://');
  return at < 0 ? baseUrl : baseUrl.slice(at + 3);
}
