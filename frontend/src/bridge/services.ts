// Wrappers of the bound methods the page calls.
import { call } from './runtime';
import type { SpineMetadata } from './records';

export const App = {
  Platform: () => call<string>('main.App.Platform'),
  CurrentPlatform: () => call<string>('main.App.CurrentPlatform'),
  // A folder to import as the page starts ("" for none).
  StartupFolder: () => call<string>('main.App.StartupFolder'),
  SetWindowColor: (r: number, g: number, b: number, a: number) => call<void>('main.App.SetWindowColor', r, g, b, a),
};

export type { SpineMetadata };
