// Wrappers of the SpineCommons methods the page calls.
import { call } from './runtime';
import type { SpineMetadata } from './records';

export const SpineCommons = {
  // The assets of one folder picked in a dialog; null when cancelled or empty.
  SelectFolder: () => call<SpineMetadata[] | null>('common.SpineCommons.SelectFolder'),
  // Starts a background scan of a folder picked in a dialog; assets arrive as
  // "asset_discovered" events, then "scan_complete".
  ImportFromDialog: () => call<void>('common.SpineCommons.ImportFromDialog'),
  // Starts a background scan of the remote-asset cache under root.
  ImportFromCache: (root: string) => call<void>('common.SpineCommons.ImportFromCache', root),
  // Starts a background scan of the folder tree under root.
  RecursiveImport: (root: string, fromCache: boolean) => call<void>('common.SpineCommons.RecursiveImport', root, fromCache),
  // Groups dropped files at once and scans dropped folders in the background.
  ImportDropped: (paths: string[]) => call<SpineMetadata[] | null>('common.SpineCommons.ImportDropped', paths),
};
