// Wrappers of the export service: where to save (native dialogs) and the
// export batches, which refuse to replace a file unless told to.
import { call } from './runtime';

export const ExportService = {
  // Empty when the dialog was cancelled.
  ChooseExportFile: (defaultName: string, kind: string) => call<string>('services.ExportService.ChooseExportFile', defaultName, kind),
  ChooseExportFolder: () => call<string>('services.ExportService.ChooseExportFolder'),
  // Encoded exports: a batch into a folder ("" downloads it), files begun
  // one at a time (their frames go to the frame route), then committed
  // together or cancelled (which also lets go of a download).
  OpenExport: (folder: string) => call<string>('services.ExportService.OpenExport', folder),
  BeginExportFile: (batch: string, spec: ExportFileSpec) => call<string>('services.ExportService.BeginExportFile', batch, spec),
  EndExportFile: (file: string) => call<{ frames: number; names: string[] }>('services.ExportService.EndExportFile', file),
  CommitExport: (batch: string, archive: string) =>
    call<{ paths?: string[]; download?: string; name?: string; size?: number }>('services.ExportService.CommitExport', batch, archive),
  CancelExport: (batch: string) => call<void>('services.ExportService.CancelExport', batch),
};

export interface ExportFileSpec {
  format: string;
  name: string;
  width: number;
  height: number;
  fps: number;
  frames: number;
  bottomUp: boolean;
  premultiplied: boolean;
  // "#rrggbb" lays every frame over it; null keeps transparency.
  background: string | null;
  replace: boolean;
}
