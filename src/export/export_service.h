// Saving the viewer's exports: the native dialogs that pick where, and the
// encoded export batches, which never replace an existing file unless the
// page says the user agreed.
#pragma once

#include <mutex>
#include <string>

#include "bridge/bridge.h"
#include "export/export_batches.h"
#include "support/result.h"
#include "support/service.h"

namespace orvane {

// The text a refused write carries, so the page can ask and try again.
inline constexpr const char* kFileExists = "file exists";

class ExportService : public ServiceBase {
 public:
  ExportService();
  ~ExportService();

  // Registers the bound methods under "services.ExportService.".
  void Bind(Bridge& bridge);

  // A save dialog for one file of the kind ("png", or an export format's
  // id: "gif", "apng", "mp4", "webm", "mov"); empty when cancelled. It does not ask about replacing: the write does, through the page.
  Result<std::string> ChooseExportFile(std::string defaultName, std::string kind);
  // A folder dialog for a PNG sequence; empty when cancelled.
  Result<std::string> ChooseExportFolder();
  // Encoded exports (see ExportBatches): the page opens a batch into a
  // folder (or "" to download it), begins each file, streams its frames to
  // the frame route, ends it, and commits or cancels the batch.
  Result<std::string> OpenExport(std::string folder);
  Result<std::string> BeginExportFile(std::string batch, Json spec);
  Result<Json> EndExportFile(std::string file);
  Result<Json> CommitExport(std::string batch, std::string archive);
  // Cancels a running batch, or lets go of a downloaded one.
  Status CancelExport(std::string batch);

  ExportBatches& batches() { return batches_; }

 private:
  // This process's scratch folder for downloads, removed when it ends.
  Result<std::string> ScratchFolder();
  std::string scratch_;
  ExportBatches batches_;
  std::mutex mu_;
};

}  // namespace orvane
