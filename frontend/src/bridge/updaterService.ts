// Wrappers of the update service: built-in metadata, the update check and
// the install of a new build.
import { call } from './runtime';

export interface MetadataLink {
  label: string;
  url: string;
}

export interface AppMetadata {
  appName: string;
  semVer: string;
  displayVersion: string;
  buildDate: string;
  license: string;
  author: string;
  links: MetadataLink[] | null;
}

export interface UpdateInfo {
  version: string;
  url: string;
  changelog: string;
  checksum: string;
}

export interface CheckUpdateResponse {
  available: boolean;
  info: UpdateInfo;
}

// What the update dialog is given: the check's info plus its verdict.
export type UpdateDialogInfo = Partial<UpdateInfo> & { available?: boolean };

export const UpdaterService = {
  CheckForUpdates: () => call<CheckUpdateResponse>('update.UpdaterService.CheckForUpdates'),
  GetMetadata: () => call<AppMetadata>('update.UpdaterService.GetMetadata'),
  ProcessUpdate: (info: UpdateDialogInfo) => call<void>('update.UpdaterService.ProcessUpdate', info),
};
