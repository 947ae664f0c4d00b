// Whether the export dialog is open, and for which track.
import { writable } from 'svelte/store';

export const exportRequest = writable<{ track: number } | null>(null);
