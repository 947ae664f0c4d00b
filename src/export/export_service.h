// Saving the viewer's exports on the desktop: the native dialogs that pick
// where, and a file write that never replaces an existing file unless the
// page says the user agreed. Large files arrive in parts (each call stays
// under the bridge's size limit) and are written in one step once complete.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "export/pending_parts.h"
#include "export/export_batches.h"
#include "support/base64.h"
#include "support/result.h"
#include "support/service.h"

namespace orvane {

// The text a refused write carries, so the page can ask and try again.
inline constexpr const char* kFileExists = "file exists";
// The most one export file may hold.
inline constexpr size_t kMaxExportBytes = size_t{1} << 30;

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
  // Part `part` (0, 1, ...) of the file at the absolute `path`, as base64.
  // Part 0 starts the file anew; after the `last` part the whole file is
  // written (beside the target, then renamed over it). A file already at
  // the path is refused with "file exists" unless `replace` is set.
  Status WriteExportFile(std::string path, std::string base64, int64_t part, bool last, bool replace);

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
  PendingParts pending_{PendingParts::Limits{.maxFileBytes = kMaxExportBytes}};
  // This process's scratch folder for downloads, removed when it ends.
  Result<std::string> ScratchFolder();
  std::string scratch_;
  ExportBatches batches_;
  std::mutex mu_;
};

}  // namespace orvane
