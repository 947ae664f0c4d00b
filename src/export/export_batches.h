// Exports in progress. A batch is one export the user started: one or more
// files (one per animation), each encoded from frames the page streams in,
// all put in place together when the batch commits, none when it is
// cancelled. A batch writes into a folder the user chose, or, for a browser,
// into a scratch folder from which the page downloads the result (a zip
// when there is more than one file).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "export/frame_encoder.h"
#include "support/json.h"
#include "support/result.h"

namespace orvane {

// Batches open at one time; a page runs one export at a time.
inline constexpr size_t kMaxOpenExports = 4;
// Files one batch may hold.
inline constexpr size_t kMaxExportFiles = 4096;
// An unfinished batch untouched this long is taken for abandoned (its page
// reloaded or closed mid-export) when a new one needs its place.
inline constexpr std::chrono::milliseconds kAbandonedExport{std::chrono::seconds(60)};

struct ExportFileSpec {
  std::string format;  // an ExportFormatInfo id
  std::string name;    // the file's name (a sequence's common part), no folders
  FrameLayout layout;
  int fps = 30;
  int64_t frames = 0;
  bool replace = false;  // an existing file may be replaced

  // From the page's {format, name, width, height, fps, frames, bottomUp,
  // premultiplied, background: "#rrggbb" or null, replace}.
  static Result<ExportFileSpec> FromJson(const Json& spec);
};

// A name a file in the target folder may take: not empty, no folder
// separators, no control characters, no leading dot, at most 200 bytes.
Status CheckExportName(const std::string& name);

class ExportBatches {
 public:
  // scratch answers the folder for downloads (created on demand).
  explicit ExportBatches(std::function<Result<std::string>()> scratch,
                         std::chrono::milliseconds abandonedAfter = kAbandonedExport);
  ~ExportBatches();

  // A new batch writing into `folder` (absolute, existing), or for download
  // when empty; answers its id.
  Result<std::string> Open(const std::string& folder);
  // Starts the next file of the batch; answers the file's id, to which the
  // frames are sent. A file already at a target is refused with
  // "file exists" unless its `replace` is set.
  Result<std::string> BeginFile(const std::string& batch, const ExportFileSpec& spec);
  // Frame `index` (from 0) of the file; frames that arrive early wait for
  // the ones before them. The bytes are used up.
  Status AddFrame(const std::string& file, int64_t index, std::string& rgba);
  // Ends the file's encoding: {frames, names}.
  Result<Json> EndFile(const std::string& file);
  // Puts every file of the batch in place: {paths} for a folder, or
  // {download, name, size} for a download (`archive` names the zip made
  // when there are several files).
  Result<Json> Commit(const std::string& batch, const std::string& archive);
  // Drops the batch and everything it wrote; a download is removed too.
  void Cancel(const std::string& batch);

  // The committed download of a batch: its path and its file name.
  Result<std::pair<std::string, std::string>> Download(const std::string& batch) const;

 private:
  struct File;
  struct Batch;
  std::shared_ptr<File> FindFile(const std::string& id);

  std::function<Result<std::string>()> scratch_;
  std::chrono::milliseconds abandonedAfter_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Batch>> batches_;
  std::map<std::string, std::shared_ptr<File>> files_;
};

}  // namespace orvane
