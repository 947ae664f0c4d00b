#include "export/export_service.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/paths.h"

namespace orvane {

ExportService::ExportService() : batches_([this] { return ScratchFolder(); }) {}

ExportService::~ExportService() {
  std::string scratch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    scratch = scratch_;
  }
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
}

Result<std::string> ExportService::ScratchFolder() {
  std::lock_guard<std::mutex> lock(mu_);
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

}  // namespace orvane
