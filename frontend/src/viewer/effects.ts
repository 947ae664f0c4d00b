// The viewer background: backdrop filters for the effects and the window tint.

export type BackgroundEffect = 'none' | 'gaussian' | 'frosted' | 'pixel';

export const BACKGROUND_EFFECTS: { value: BackgroundEffect; label: string }[] = [
  { value: 'none', label: 'NONE' },
  { value: 'gaussian', label: 'GAUSSIAN' },
  { value: 'frosted', label: 'FROSTED' },
  { value: 'pixel', label: 'PIXEL' },
];

// Class that lays the pixel grid over the viewer's canvas container
// (styles in viewer/effects.css).
export const PIXEL_GRID_CLASS = 'pixel-grid';

// CSS backdrop-filter for the effect; unknown effects blur like "gaussian".
export function backdropFilter(effect: string, strength: number): string {
  switch (effect) {
    case 'none':
      return 'none';
    case 'frosted':
      return `blur(${strength}px) saturate(140%) brightness(110%)`;
    case 'pixel':
      return `blur(${strength}px) brightness(105%)`;
    default:
      return `blur(${strength}px)`;
  }
}

export interface WindowColor {
  r: number;
  g: number;
  b: number;
  a: number;
}

// "#rrggbb" and an opacity percent to the 8-bit colour the window takes.
export function windowColor(hex: string, opacityPercent: number): WindowColor {
  const h = hex.replace('#', '');
  return {
    r: parseInt(h.slice(0, 2), 16),
    g: parseInt(h.slice(2, 4), 16),
    b: parseInt(h.slice(4, 6), 16),
    a: Math.round((opacityPercent / 100) * 255),
  };
}

// The opacity number field: anything that is not an integer reads as 0, and the
// value stays a percentage.
export function parseOpacity(text: string): number {
  const n = parseInt(text, 10);
  if (Number.isNaN(n)) return 0;
  return Math.min(100, Math.max(0, n));
}
