// Wrappers of the extraction calls of the extraction service, and the records
// of its two progress events.
import { call } from './runtime';
import type { ExtractionOptionsState } from '../shell/stores';

export type ExtractionOptions = ExtractionOptionsState;

export interface FolderSummary {
  folderCount: number;
  fileCount: number;
  totalSize: string;
}

export const TaskStatus = { Pending: 0, Running: 1, Done: 2, Failed: 3 } as const;

// "task_update": keyed by the back end's field names.
export interface ExtractionTask {
  SourcePath: string;
  OutputPath: string;
  Status: number;
  Attempts: number;
  Name: string;
  /** Why the task failed; only on failed tasks. */
  Error?: string;
}

// "cli_log": one line of the tool's standard output.
export interface CliLogPayload {
  name: string;
  message: string;
}

export const CLIExtraction = {
  BuildCLICommand: (options: ExtractionOptions, input: string, output: string) =>
    call<string[]>('services.CLIService.BuildCLICommand', options, input, output),
  QueueTasks: (options: ExtractionOptions) => call<void>('services.CLIService.QueueTasks', options),
  OldQueueTasks: (options: ExtractionOptions) => call<void>('services.CLIService.OldQueueTasks', options),
  AnalyzeFolder: (path: string) => call<FolderSummary>('services.CLIService.AnalyzeFolder', path),
  SelectFolder: () => call<string>('services.CLIService.SelectFolder'),
  SelectExportFolder: () => call<string>('services.CLIService.SelectExportFolder'),
  SelectToolPath: () => call<string>('services.CLIService.SelectToolPath'),
  SetToolPath: (path: string) => call<void>('services.CLIService.SetToolPath', path),
  SelectDotnetPath: () => call<string>('services.CLIService.SelectDotnetPath'),
  SetDotnetPath: (path: string) => call<void>('services.CLIService.SetDotnetPath', path),
  CheckExtraction: (options: ExtractionOptions) => call<void>('services.CLIService.CheckExtraction', options),
};
