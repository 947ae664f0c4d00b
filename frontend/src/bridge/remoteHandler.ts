// Wrappers of the RemoteHandler methods the page calls, and the records of
// remote sources.
import { call } from './runtime';
import type { SpineMetadata } from './records';

export interface MappingRule {
  id: string;
  label: string;
  key: string;
}

export interface RemoteSource {
  id: string;
  name: string;
  active: boolean;
  baseUrl: string;
  remoteRoot: string;
  metadataUrl: string;
  mode: string;
  folderPaths: string[] | null;
  mappingRules: MappingRule[] | null;
  lastUpdated: number;
}

export interface RemoteAsset {
  id: string;
  sourceName: string;
  displayName: string;
  sourceType: string;
  remoteRoot: string;
  baseUrl: string;
  iconUrl: string;
  files: string[] | null;
  hasPreview: boolean;
}

// Base URLs of the outside services (scheme, host, optional port and path).
export interface ServiceHosts {
  githubApi: string;
  githubRaw: string;
  githubWeb: string;
  cdn: string;
}

// What the page may know of GitHub for one source: whether tokens are set
// (never the tokens), whether the secret store answers, and the hourly limit.
export interface GitHubStatus {
  globalToken: boolean;
  sourceToken: boolean;
  secretStore: boolean;
  secretStoreError: string;
  limited: boolean;
  message: string;
  remaining: number;
  limit: number;
  reset: number;
}

const NS = 'remote.RemoteHandler.';

export const RemoteHandler = {
  GetRemotes: () => call<RemoteSource[] | null>(NS + 'GetRemotes'),
  SaveRemote: (source: RemoteSource) => call<void>(NS + 'SaveRemote', source),
  DeleteRemote: (id: string) => call<void>(NS + 'DeleteRemote', id),
  CheckSourceHealth: (baseUrl: string) => call<boolean>(NS + 'CheckSourceHealth', baseUrl),
  FetchRemoteAssets: (
    id: string,
    name: string,
    baseUrl: string,
    metadataUrl: string,
    remoteRoot: string,
    mode: string,
    folderPaths: string[],
    mappingRules: MappingRule[],
  ) =>
    call<RemoteAsset[] | null>(
      NS + 'FetchRemoteAssets',
      id,
      name,
      baseUrl,
      metadataUrl,
      remoteRoot,
      mode,
      folderPaths,
      mappingRules,
    ),
  RefreshSource: (baseUrl: string, folderPaths: string[]) => call<void>(NS + 'RefreshSource', baseUrl, folderPaths),
  DownloadRemoteAsset: (asset: RemoteAsset) => call<void>(NS + 'DownloadRemoteAsset', asset),
  FinalizeAsset: (sourceName: string, id: string) => call<SpineMetadata>(NS + 'FinalizeAsset', sourceName, id),
  RemoveAssetCache: (sourceName: string, id: string) => call<void>(NS + 'RemoveAssetCache', sourceName, id),
  GetCachePath: () => call<string>(NS + 'GetCachePath'),
  GetServiceHosts: () => call<ServiceHosts>(NS + 'GetServiceHosts'),
  // scope: "global" or a source's id.
  SetGitHubToken: (scope: string, token: string) => call<void>(NS + 'SetGitHubToken', scope, token),
  ClearGitHubToken: (scope: string) => call<void>(NS + 'ClearGitHubToken', scope),
  GetGitHubStatus: (sourceId: string) => call<GitHubStatus>(NS + 'GetGitHubStatus', sourceId),
};
