// Wrappers of the bound methods the page calls.
import { call } from './runtime';
import type { SpineMetadata } from './records';

export const App = {
  Platform: () => call<string>('main.App.Platform'),
  CurrentPlatform: () => call<string>('main.App.CurrentPlatform'),
  // A folder to import as the page starts ("" for none).
  StartupFolder: () => call<string>('main.App.StartupFolder'),
  SetWindowColor: (r: number, g: number, b: number, a: number) => call<void>('main.App.SetWindowColor', r, g, b, a),
  // Paths from the command line or a second start, not yet opened; taking
  // them empties the back end's queue.
  TakeLaunchPaths: () => call<LaunchPaths>('main.App.TakeLaunchPaths'),
};

export interface LaunchTarget {
  /** Absolute: a folder to scan, or the skeleton of the asset a file belongs to. */
  path: string;
  folder: boolean;
}

export interface LaunchPaths {
  targets: LaunchTarget[];
  /** One line per path that opens nothing. */
  problems: string[];
}

export type { SpineMetadata };
