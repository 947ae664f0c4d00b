/*
 * Carries the page's export calls to the disk by two routes. A plain file comes as base64 parts:
 * WriteExportFile checks the path, lets pending_ gather the parts and writes the file once the
 * last one is in. Encoded exports pass on to batches_, which is given ScratchFolder as a callback
 * for the place where downloads go. mu_ guards scratch_, the string that callback and the
 * destructor share. The two dialogs need a window context and answer an error without one.
 */
#include "export/export_service.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "support/base64.h"
#include "support/files.h"
#include "support/paths.h"

namespace orvane {

namespace {

// Control characters shown as \xNN, so the message can name the path.
std::string Printable(const std::string& text) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Read as unsigned char, bytes from 0x80 up fail both tests, so UTF-8 names pass through whole;
  // a newline (0x0a) comes out as the four characters \x0a.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

// The callback must not run while batches_ is being built: mu_, which ScratchFolder locks, is
// declared after batches_ and so is constructed later.
ExportService::ExportService() : batches_([this] { return ScratchFolder(); }) {}

ExportService::~ExportService() {
  std::string scratch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    scratch = scratch_;
  }
  // An empty path means ScratchFolder never settled on one, so there is nothing to remove. The
  // error code form keeps remove_all from throwing out of a destructor.
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
}

Result<std::string> ExportService::ScratchFolder() {
  std::lock_guard<std::mutex> lock(mu_);
  // The path is worked out on first use and then kept; a failure of AppConfigDir is not kept, so
  // the next call tries again. The process id separates running copies: process 4321 gets
  // cache/exports/4321.
  if (scratch_.empty()) {
    Result<std::string> base = AppConfigDir();
    if (!base.ok()) return base.error();
    scratch_ = JoinPath(*base, "cache/exports/" + std::to_string(::getpid()));
  }
  return scratch_;
}

Result<std::string> ExportService::OpenExport(std::string folder) { return batches_.Open(folder); }

Result<std::string> ExportService::BeginExportFile(std::string batch, Json spec) {
  Result<ExportFileSpec> parsed = ExportFileSpec::FromJson(spec);
  if (!parsed.ok()) return parsed.error();
  return batches_.BeginFile(batch, *parsed);
}

Result<Json> ExportService::EndExportFile(std::string file) { return batches_.EndFile(file); }

Result<Json> ExportService::CommitExport(std::string batch, std::string archive) {
  return batches_.Commit(batch, archive);
}

Status ExportService::CancelExport(std::string batch) {
  batches_.Cancel(batch);
  return Ok();
}

void ExportService::Bind(Bridge& bridge) {
  bridge.Bind("services.ExportService.ChooseExportFile", this, &ExportService::ChooseExportFile);
  bridge.Bind("services.ExportService.ChooseExportFolder", this, &ExportService::ChooseExportFolder);
  bridge.Bind("services.ExportService.WriteExportFile", this, &ExportService::WriteExportFile);
  bridge.Bind("services.ExportService.OpenExport", this, &ExportService::OpenExport);
  bridge.Bind("services.ExportService.BeginExportFile", this, &ExportService::BeginExportFile);
  bridge.Bind("services.ExportService.EndExportFile", this, &ExportService::EndExportFile);
  bridge.Bind("services.ExportService.CommitExport", this, &ExportService::CommitExport);
  bridge.Bind("services.ExportService.CancelExport", this, &ExportService::CancelExport);
}

Result<std::string> ExportService::ChooseExportFile(std::string defaultName, std::string kind) {
  Context* ctx = context();
  if (!ctx) return Error("no window to ask in");
  OpenDialogOptions options;
  options.title = "Export";
  options.defaultFilename = defaultName;
  options.confirmOverwrite = false;
  if (kind == "png") options.filters = {{"PNG Image", "*.png"}};
  else if (kind == "gif") options.filters = {{"GIF Image", "*.gif"}};
  else if (kind == "apng") options.filters = {{"Animated PNG", "*.png"}};
  else if (kind == "mp4") options.filters = {{"MP4 Video", "*.mp4"}};
  else if (kind == "webm") options.filters = {{"WebM Video", "*.webm"}};
  else if (kind == "mov") options.filters = {{"QuickTime Video", "*.mov"}};
  else return Error("unknown export kind: " + kind);
  return ctx->dialogs().SaveFile(options);
}

Result<std::string> ExportService::ChooseExportFolder() {
  Context* ctx = context();
  if (!ctx) return Error("no window to ask in");
  OpenDialogOptions options;
  options.title = "Select Export Folder";
  return ctx->dialogs().OpenDirectory(options);
}

Status ExportService::WriteExportFile(std::string path, std::string base64, int64_t part, bool last, bool replace) {
  namespace fs = std::filesystem;
  if (path.empty() || !fs::path(path).is_absolute()) return Error("export path must be absolute: " + path);
  // A NUL would end the name early: the file written would not be the one named.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return Error("export path holds a control character: " + Printable(path));
  std::optional<std::string> bytes = DecodeBase64(base64);
  if (!bytes) return Error("write " + path + ": the data is not base64");
  std::error_code ec;
  // Asked at the first part, so a refusal comes before any work, and again
  // at the end, in case the file appeared meanwhile.
  auto exists = [&] { return fs::symlink_status(path, ec).type() != fs::file_type::not_found; };
  // symlink_status does not follow links, so a dangling link counts as existing, and so does a
  // path that cannot be examined. Dropping the parts here keeps a refused file from holding
  // memory.
  if (!replace && exists()) {
    pending_.Drop(path);
    return Error("write " + path + ": " + kFileExists);
  }
  // Two layers of answer: an error when the part is not accepted, an empty optional while more
  // parts are due, and the whole content once the last is added.
  Result<std::optional<std::string>> added = pending_.Add(path, part, std::move(*bytes), last);
  if (!added.ok()) return Error("write " + path + ": " + added.error().message());
  if (!*added) return Ok();
  if (!replace && exists()) return Error("write " + path + ": " + kFileExists);
  return WriteWholeFile(path, **added, 0644);
}

}  // namespace orvane
