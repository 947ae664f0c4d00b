// GitHub's hourly limit as each GitHub source sees it: the words to show on
// its card and in its gallery ("" while it may ask). Kept fresh when the back
// end reports a limit ("github_limit") and whenever a screen asks again.
import { get, writable } from 'svelte/store';
import { EventsOn } from '../bridge/runtime';
import { RemoteHandler, type RemoteSource } from '../bridge/remoteHandler';
import { remoteSources } from '../shell/stores';
import { currentHosts, hostName } from './serviceHosts';

export const githubLimits = writable<Record<string, string>>({});

// Whether a source is read through the GitHub API (and so meets its limits).
export function readsGitHubApi(source: Pick<RemoteSource, 'baseUrl'>): boolean {
  return source.baseUrl.includes(hostName(currentHosts().githubApi) + '/');
}

export async function refreshGitHubLimits(sources: RemoteSource[] = get(remoteSources) as RemoteSource[]): Promise<void> {
  const next: Record<string, string> = {};
  for (const s of sources.filter(readsGitHubApi)) {
    try {
      const status = await RemoteHandler.GetGitHubStatus(s.id);
      next[s.id] = status?.limited ? status.message : '';
    } catch (err) {
      console.error('Failed to read the GitHub limit:', err);
    }
  }
  githubLimits.set(next);
}

let listening = false;

export function listenForGitHubLimits(): void {
  if (listening) return;
  listening = true;
  EventsOn('github_limit', () => void refreshGitHubLimits());
}
