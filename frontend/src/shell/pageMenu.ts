// Key handling of the page's application menu: accelerators and moving
// through the items.
import type { PageMenuItem } from '../bridge/pageMenu';

export interface AcceleratorPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

// The index of the item whose accelerator is Control (or Command) plus the
// key, with no other modifier; -1 when none.
export function acceleratorItem(items: readonly PageMenuItem[], press: AcceleratorPress): number {
  if (!(press.ctrlKey || press.metaKey) || press.altKey || press.shiftKey) return -1;
  const key = press.key.toLowerCase();
  return items.findIndex((item) => !item.separator && !!item.accelerator && item.accelerator.toLowerCase() === key);
}

// "Ctrl+U" (or "⌘U" on a Mac).
export function acceleratorText(accelerator: string | undefined, mac: boolean): string {
  if (!accelerator) return '';
  return mac ? `⌘${accelerator.toUpperCase()}` : `Ctrl+${accelerator.toUpperCase()}`;
}

// The next item (not a separator) from `from` in direction `step`, wrapping.
export function stepItem(items: readonly PageMenuItem[], from: number, step: 1 | -1): number {
  const n = items.length;
  if (n === 0) return -1;
  for (let i = 1; i <= n; i++) {
    const at = (((from + step * i) % n) + n) % n;
    if (!items[at].separator) return at;
  }
  return -1;
}
