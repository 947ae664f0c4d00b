// A canvas whose GPU context is lost (the GPU process restarted, a driver
// reset) gets a new one only if the loss is accepted. Everything made on the
// old context is gone: `lost` lets go of it while calls on the context do
// nothing (once it is back, deleting the old objects would be an error), and
// `restored` builds the drawing anew and shows the asset again, reading its
// files once more, since the decoded page images are not kept after upload.
import { emitLog } from './log';

export const CONTEXT_LOST_TEXT = 'The graphics context was lost; the asset is shown again once it is back';

export function followContextLoss(canvas: HTMLCanvasElement, lost: () => void, restored: () => void): () => void {
  const onLost = (e: Event) => {
    e.preventDefault();
    emitLog('info', CONTEXT_LOST_TEXT);
    lost();
  };
  canvas.addEventListener('webglcontextlost', onLost);
  canvas.addEventListener('webglcontextrestored', restored);
  return () => {
    canvas.removeEventListener('webglcontextlost', onLost);
    canvas.removeEventListener('webglcontextrestored', restored);
  };
}
