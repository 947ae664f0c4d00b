// Drawing kits: the shader programs, batchers and renderers a player draws
// with. Compiling the programs takes about a second on a software renderer,
// so each canvas keeps one kit per runtime, shared by every player that draws
// there in turn; the kits go with the viewer.

export interface DrawingKit {
  dispose(): void;
}

const kits = new Map<HTMLCanvasElement, Map<unknown, DrawingKit>>();

// The kit of `canvas` for `runtime`, made by `make` the first time.
export function drawingKit<K extends DrawingKit>(canvas: HTMLCanvasElement, runtime: unknown, make: () => K): K {
  let byRuntime = kits.get(canvas);
  if (!byRuntime) kits.set(canvas, (byRuntime = new Map()));
  let kit = byRuntime.get(runtime);
  if (!kit) byRuntime.set(runtime, (kit = make()));
  return kit as K;
}

// Disposes the kits of `canvas`.
export function releaseDrawingKits(canvas: HTMLCanvasElement): void {
  for (const kit of kits.get(canvas)?.values() ?? []) {
    try {
      kit.dispose();
    } catch (err) {
      console.error('Drawing kit release failed:', err);
    }
  }
  kits.delete(canvas);
}
