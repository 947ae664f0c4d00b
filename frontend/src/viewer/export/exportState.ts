// Whether the export dialog is open, and for which track.
import { writable } from 'svelte/store';
import type { ExportScope } from './exportJob';
import type { FormatId, Framing } from './framing';

export const exportRequest = writable<{ track: number } | null>(null);

// What the export dialog offers to choose; every value is its own.
export interface ExportChoices {
  format: FormatId;
  framing: Framing;
  margin: number;
  sizeBy: 'scale' | 'size';
  scale: number;
  width: number;
  // Empty: follows the framed shape.
  height: number | null;
  fps: number;
  loops: number;
  withBackground: boolean;
  scope: ExportScope;
  pattern: string;
}
