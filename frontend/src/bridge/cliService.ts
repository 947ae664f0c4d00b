// Wrappers of the settings calls of the extraction service.
import { call } from './runtime';
import type { Config } from './records_settings';

export const CLIService = {
  LoadConfig: () => call<Config>('services.CLIService.LoadConfig'),
  SaveConfig: (config: Config) => call<void>('services.CLIService.SaveConfig', config),
  ResetShortcuts: () => call<Config>('services.CLIService.ResetShortcuts'),
  GetConfigPath: () => call<string>('services.CLIService.GetConfigPath'),
};

export type { Config, Shortcut } from './records_settings';
