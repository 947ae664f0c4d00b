// Dragging the bottom panel's top edge: the new height, or null when the pointer
// is outside the allowed band (above 100 px, below 90 % of the window).
export function resizedHeight(innerHeight: number, pointerY: number): number | null {
  const h = innerHeight - pointerY;
  return h > 100 && h < 0.9 * innerHeight ? h : null;
}
