// Lines for the log console go through the same event the back end uses, so
// the console shows page and back-end messages in one stream.
import { EventsEmit } from '../bridge/runtime';

export type LogLevel = 'info' | 'error';

const errorListeners = new Set<(message: string) => void>();

// Errors as they are emitted, for the viewer's notice on the canvas.
export function onPageError(listener: (message: string) => void): () => void {
  errorListeners.add(listener);
  return () => errorListeners.delete(listener);
}

export function emitLog(level: LogLevel, message: string): void {
  EventsEmit('link:log', { level, message });
  if (level === 'error') for (const listener of errorListeners) listener(message);
}
