// Components the first view does not show: their code loads once they are
// first wanted, or in idle time after the start, so the page's first chunk
// stays small. Once loaded a component stays mounted as it always was.
import { whenStarted } from './startup';

export class Lazy<C> {
  current = $state<C | null>(null);
  #asked = false;

  constructor(private readonly load: () => Promise<{ default: C }>) {}

  want(): void {
    if (this.#asked) return;
    this.#asked = true;
    this.load().then(
      (m) => (this.current = m.default),
      (err) => {
        // The next want tries again (the back end may have come back).
        this.#asked = false;
        console.error('A part of the page could not be loaded:', err);
      },
    );
  }
}

// Loads every one of `parts` when the page is idle after its start.
export function loadAfterStart(parts: readonly Lazy<unknown>[]): () => void {
  let cancelled = false;
  let cancel: (() => void) | null = null;
  void whenStarted().then(() => {
    if (cancelled) return;
    const run = () => parts.forEach((p) => p.want());
    if (typeof requestIdleCallback === 'function') {
      const id = requestIdleCallback(run, { timeout: 2000 });
      cancel = () => cancelIdleCallback(id);
    } else {
      const id = setTimeout(run, 200);
      cancel = () => clearTimeout(id);
    }
  });
  return () => {
    cancelled = true;
    cancel?.();
  };
}
