// Wrappers of the SpineCommons methods the page calls.
import { call } from './runtime';
import type { SpineMetadata } from './records';

// One folder read for an import; skeletonsBelow counts the skeleton files in
// its sub-folders when it holds no asset itself.
export interface FolderImport {
  folder: string;
  assets: SpineMetadata[] | null;
  skeletonsBelow: number;
}

export const SpineCommons = {
  // SelectFolder that also names the folder (empty when cancelled).
  PickFolder: () => call<FolderImport>('common.SpineCommons.PickFolder'),
  // One folder by its path, without a dialog (a recent folder).
  ImportFolder: (folder: string) => call<FolderImport>('common.SpineCommons.ImportFolder', folder),
  // A background scan of a tree by its path, without a dialog.
  ImportTree: (root: string) => call<void>('common.SpineCommons.ImportTree', root),
  // The current record of each skeleton file; null where it is gone.
  RefreshAssets: (paths: string[]) => call<(SpineMetadata | null)[]>('common.SpineCommons.RefreshAssets', paths),
  // Whether each path is a folder now.
  FoldersPresent: (paths: string[]) => call<boolean[]>('common.SpineCommons.FoldersPresent', paths),
  // The assets of one folder picked in a dialog; null when cancelled or empty.
  SelectFolder: () => call<SpineMetadata[] | null>('common.SpineCommons.SelectFolder'),
  // Starts a background scan of a folder picked in a dialog; assets arrive as
  // "assets_discovered" batches, then "scan_complete".
  ImportFromDialog: () => call<void>('common.SpineCommons.ImportFromDialog'),
  // Starts a background scan of the remote-asset cache under root.
  ImportFromCache: (root: string) => call<void>('common.SpineCommons.ImportFromCache', root),
  // Starts a background scan of the folder tree under root.
  RecursiveImport: (root: string, fromCache: boolean) => call<void>('common.SpineCommons.RecursiveImport', root, fromCache),
  // Groups dropped files at once and scans dropped folders in the background.
  ImportDropped: (paths: string[]) => call<SpineMetadata[] | null>('common.SpineCommons.ImportDropped', paths),
};
