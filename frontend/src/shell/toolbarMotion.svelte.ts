// Spring-driven placement of the toolbar buttons and the spin of the panel
// toggle icons.
import { Spring } from 'svelte/motion';

export type ToolbarLayout = 'spine' | 'dashboard' | 'collapsed';

export interface Place {
  x: number;
  s: number;
}

export type PlaceTable = Record<ToolbarLayout, Place>;

export class ToolbarItem {
  readonly spring: Spring<Place>;
  #pending: ReturnType<typeof setTimeout> | undefined;

  constructor(start: Place, stiffness = 0.3, damping = 0.78) {
    this.spring = new Spring(start, { stiffness, damping });
  }

  get shown(): boolean {
    return this.spring.target.s > 0;
  }

  get transform(): string {
    const { x, s } = this.spring.current;
    return `translateX(${x}px) scale(${Math.max(0, s)})`;
  }

  place(to: Place, instant = false): void {
    clearTimeout(this.#pending);
    this.spring.set(to, { instant });
  }

  // Shrink away, then spring back into the new place a moment later.
  pulse(to: Place): void {
    clearTimeout(this.#pending);
    this.spring.target = { x: to.x, s: 0 };
    this.#pending = setTimeout(() => (this.spring.target = to), 50);
  }
}

export class SpinIcon {
  readonly spring = new Spring({ r: 0, s: 1, o: 1 }, { stiffness: 0.4, damping: 0.75 });

  get style(): string {
    const { r, s, o } = this.spring.current;
    return `transform: rotate(${r}deg) scale(${s}); opacity: ${Math.min(1, Math.max(0, o))}`;
  }

  // Turned a quarter one way or the other, half size and faded, then back.
  spin(clockwise: boolean): void {
    this.spring.set({ r: clockwise ? 90 : -90, s: 0.5, o: 0 }, { instant: true });
    setTimeout(() => (this.spring.target = { r: 0, s: 1, o: 1 }), 50);
  }
}
