// Lines for the log console go through the same event the back end uses, so
// the console shows page and back-end messages in one stream.
import { EventsEmit } from '../bridge/runtime';

export type LogLevel = 'info' | 'error';

export function emitLog(level: LogLevel, message: string): void {
  EventsEmit('link:log', { level, message });
}
