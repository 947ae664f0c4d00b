// Wrappers of the export service: where to save (native dialogs) and the
// file write that refuses to replace a file unless told to.
import { call } from './runtime';

export const ExportService = {
  // Empty when the dialog was cancelled.
  ChooseExportFile: (defaultName: string, kind: 'png' | 'webm') => call<string>('services.ExportService.ChooseExportFile', defaultName, kind),
  ChooseExportFolder: () => call<string>('services.ExportService.ChooseExportFolder'),
  // Part `part` of the file's bytes (base64); the file is written when the
  // `last` part arrives. Rejected with "file exists" unless `replace`.
  WriteExportFile: (path: string, base64: string, part: number, last: boolean, replace: boolean) =>
    call<void>('services.ExportService.WriteExportFile', path, base64, part, last, replace),
};
