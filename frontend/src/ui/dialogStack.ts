// Open dialogs in the order they opened: Escape closes only the one on top,
// so a sheet opened from within another dialog does not close both.

export interface OpenDialog {
  close: () => void;
}

const stack: OpenDialog[] = [];

export function pushDialog(entry: OpenDialog): () => void {
  stack.push(entry);
  return () => {
    const i = stack.lastIndexOf(entry);
    if (i >= 0) stack.splice(i, 1);
  };
}

export function isTopDialog(entry: OpenDialog): boolean {
  return stack.length > 0 && stack[stack.length - 1] === entry;
}

export function anyDialogOpen(): boolean {
  return stack.length > 0;
}
