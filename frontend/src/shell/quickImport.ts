// Quick Import, from the import panel or its shortcut: one folder joins the
// list. A folder with no skeleton of its own but some in its sub-folders
// leaves an offer to import them as a tree, which the import panel shows;
// one with none at all says so.
import { writable } from 'svelte/store';
import { SpineCommons, type FolderImport } from '../bridge/spineCommons';
import { noteImport } from '../library/library';
import { finishActivity } from './activity';
import { listImported } from './folderImport';

export interface TreeOffer {
  folder: string;
  count: number;
}

export const treeOffer = writable<TreeOffer | null>(null);

export function importFailed(title: string, err: unknown): void {
  finishActivity({ id: `import:${Date.now()}`, title, text: String(err instanceof Error ? err.message : err), tone: 'error' });
}

// Answers whether the folder's records were listed.
export function takeFolder({ folder, assets, skeletonsBelow }: FolderImport): boolean {
  treeOffer.set(null);
  if (assets && assets.length > 0) {
    noteImport(folder, 'folder');
    listImported(assets);
    return true;
  }
  if (skeletonsBelow > 0) treeOffer.set({ folder, count: skeletonsBelow });
  else finishActivity({ id: `import:${folder}`, title: 'Nothing imported', text: `No Spine skeleton in ${folder} or below it.`, tone: 'error' });
  return false;
}

// A folder picked in a dialog; false as well when the dialog was cancelled.
export async function quickImport(): Promise<boolean> {
  try {
    const picked = await SpineCommons.PickFolder();
    return !!picked.folder && takeFolder(picked);
  } catch (err) {
    importFailed('Folder not imported', err);
    return false;
  }
}
