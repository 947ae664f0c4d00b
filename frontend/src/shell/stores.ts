// The page's shared state: named stores that tell every subscriber about each
// change. Nothing here is saved; every start begins with these values.
import { writable } from 'svelte/store';
import type { SpineMetadata } from '../bridge/records';

export type ViewMode = 'DASHBOARD' | 'SPINE';

export interface MixerTrack {
  id: number;
  name: string;
  alpha: number;
  speed: number;
  paused: boolean;
  expanded: boolean;
  progress: number;
}

export interface TrackChoice {
  animation: string;
  loop: boolean;
}

export interface AssetViewState {
  id: string;
  pma: boolean;
  // `pma` was set with the toggle; otherwise the atlas and its pages decide.
  pmaChosen?: boolean;
  camX: number;
  camY: number;
  zoom: number;
  currentSkin: string;
  slotVisibility: Record<string, boolean>;
  tracks: Record<string, TrackChoice>;
  mixerTracks: MixerTrack[];
  // Debug overlays switched on in the inspector (absent: none).
  debug?: Partial<Record<'bones' | 'regions' | 'meshHull' | 'meshTriangles' | 'boundingBoxes' | 'clipping' | 'paths' | 'bounds', boolean>>;
  // The skins worn together while `currentSkin` is "combined".
  combinedSkins?: string[];
}

export interface ExtractionOptionsState {
  inputPath: string;
  outputPath: string;
  activePreset: string;
  types: string[];
  regex: string;
  decompress: boolean;
  unityVersion: string;
  filterByName: string;
  maxTasks: number;
}

export interface LogEntry {
  id: number;
  timestamp: string;
  // "SYSTEM" for a plain message, "ASSET_GROUP" for the files of one asset folder.
  type: 'SYSTEM' | 'ASSET_GROUP';
  level: string;
  // The message, or the group's two folder names ("Game/hero").
  label: string;
  rootPath?: string;
  children: string[];
  expanded: boolean;
}

// Below this width the panels open would leave the stage too little room, so
// they start out of the way and open when asked.
export const NARROW_WINDOW_PX = 1280;
export function narrowWindow(): boolean {
  return typeof window !== 'undefined' && window.innerWidth < NARROW_WINDOW_PX;
}

export const viewMode = writable<ViewMode>('DASHBOARD');
export const toolbarExpanded = writable(false);
export const leftPanelCollapsed = writable(narrowWindow());
export const rightPanelCollapsed = writable(narrowWindow());
export const bottomPanelCollapsed = writable(narrowWindow());
export const bottomPanelHeight = writable(300);
export const inspectorHeight = writable(300);
export const settingsOpen = writable(false);
export const importPanelOpen = writable(false);
export const keyboardHelpOpen = writable(false);
export const assetList = writable<SpineMetadata[]>([]);
export const activeAsset = writable<SpineMetadata | null>(null);
export const assetViewStates = writable<Record<string, AssetViewState>>({});
export const playerRevision = writable(0);
export const slotInspectMode = writable(false);
export const highlightedSlot = writable<string | null>(null);
export const visibilityShortcutTick = writable(0);
export const backgroundColor = writable('#080708');
export const backgroundOpacity = writable(100);
export const backgroundEffect = writable<'none' | 'gaussian' | 'frosted' | 'pixel'>('none');
export const backgroundEffectStrength = writable(100);
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const remoteSources = writable<any[]>([]);
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const appConfig = writable<any | null>(null);
export const extractionOptions = writable<ExtractionOptionsState>({
  inputPath: '',
  outputPath: '',
  activePreset: 'spine',
  types: ['Texture2D', 'TextAsset'],
  regex: '',
  decompress: true,
  unityVersion: '',
  filterByName: '',
  maxTasks: 1,
});
export const logStore = writable<LogEntry[]>([]);

export function setViewMode(mode: ViewMode): void {
  viewMode.set(mode);
}

// "#rrggbb" plus an opacity percent to "rgba(r, g, b, a)".
export function hexToRgba(hex: string, opacityPercent: number): string {
  const h = hex.replace('#', '');
  const r = parseInt(h.slice(0, 2), 16);
  const g = parseInt(h.slice(2, 4), 16);
  const b = parseInt(h.slice(4, 6), 16);
  return `rgba(${r}, ${g}, ${b}, ${opacityPercent / 100})`;
}

// The extraction page shown as a full view over the home section.
export const extractionPageOpen = writable(false);
