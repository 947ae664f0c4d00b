// The page's start: until the asset shown at start has drawn its first frame
// (or failed, or there is none), nothing else on the page animates. On a
// software renderer every extra frame the compositor makes delays that first
// one.
import { writable } from 'svelte/store';

export const starting = writable(true);

let started: () => void = () => {};
const startedPromise = new Promise<void>((resolve) => (started = resolve));

// Resolves once the start is over: work that must never hold back the first
// frame waits for it.
export function whenStarted(): Promise<void> {
  return startedPromise;
}

// Resolves once the next frame has been painted (at once where no frames
// are drawn, as in tests).
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });
}

// A start that hangs must not keep the page still for good.
const LONGEST_START_MS = 15000;
const cap = typeof window === 'undefined' ? null : setTimeout(() => startOver(), LONGEST_START_MS);

export function startOver(): void {
  if (cap) clearTimeout(cap);
  starting.set(false);
  started();
}
