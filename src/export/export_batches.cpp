/*
 * Runs exports whose frames arrive one call at a time: Open makes a batch, BeginFile, AddFrame and
 * EndFile fill one file after another, and Commit completes the batch or Cancel drops it. mu_
 * guards the two lookup tables, while each file has its own mutex for its encoder, so slow
 * encoding does not hold up other exports. Methods take a shared_ptr under mu_ and release that
 * lock before taking a file's. A batch opened without a folder is a download, built in scratch
 * space and kept after Commit until cancelled.
 */
#include "export/export_batches.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "export/export_service.h"
#include "export/stored_zip.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/random_hex.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Ids double as the capability to send frames: unguessable.
std::string NewId() { return RandomHex(16); }

// How long an early frame waits for the ones before it.
constexpr auto kFrameWait = std::chrono::seconds(60);

// symlink_status does not follow links, so a dangling link counts as existing, and so does a path
// that cannot be examined.
bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

}  // namespace

// When a batch was last used (steady clock): shared by the batch and its
// files, so a frame arriving marks its batch as alive.
using LastUse = std::shared_ptr<std::atomic<int64_t>>;

// The steady clock keeps a change of the system time from making a batch look idle.
static int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One output file. mu is held during encoder calls, and turn wakes the frames waiting for their
// place; used is the batch's own counter, not a copy.
struct ExportBatches::File {
  LastUse used;
  std::mutex mu;
  std::condition_variable turn;
  std::unique_ptr<FrameEncoder> encoder;
  // The index the encoder expects; it moves on only after a frame was added successfully.
  int64_t next = 0;
  bool ended = false;
  bool dropped = false;
};

// folder is the caller's own, or for a download a scratch folder named after the batch id. fileIds
// lets Commit and Cancel remove the batch's entries from files_.
struct ExportBatches::Batch {
  LastUse used = std::make_shared<std::atomic<int64_t>>(NowMs());
  std::string folder;
  bool download = false;
  std::vector<std::shared_ptr<File>> files;
  std::vector<std::string> fileIds;
  std::string archive;  // the committed download
  std::string archiveName;
  bool committed = false;
};

// Names are joined to the batch folder, so refusing separators and a leading dot, which covers
// "..", keeps the file directly inside it. The limit counts bytes, not characters.
Status CheckExportName(const std::string& name) {
  if (name.empty() || name.size() > 200) return Error("an export name must have 1 to 200 bytes");
  // Read as unsigned so that UTF-8 bytes from 0x80 up pass; as signed values they would be
  // negative and fall below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
      return Error("an export name may not hold folder separators or control characters");
  if (name[0] == '.') return Error("an export name may not start with a dot");
  return Ok();
}

Result<ExportFileSpec> ExportFileSpec::FromJson(const Json& j) {
  if (!j.is_object()) return Error("an export file needs its description");
  ExportFileSpec s;
  auto text = [&](const char* k) { return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string(); };
  // A missing or non-integer number becomes -1, which lies below every lower bound checked here
  // and is refused. The checks run on 64 bits, before the casts to int could cut a value down.
  auto number = [&](const char* k) -> int64_t {
    return j.contains(k) && j[k].is_number_integer() ? j[k].get<int64_t>() : -1;
  };
  auto flag = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
  s.format = text("format");
  s.name = text("name");
  const int64_t w = number("width"), h = number("height"), fps = number("fps");
  if (w < 1 || h < 1 || w > kMaxExportSide || h > kMaxExportSide)
    return Error("the frame size must be 1 to " + std::to_string(kMaxExportSide) + " pixels a side");
  if (fps < 1 || fps > 120) return Error("frames per second must be 1 to 120");
  s.layout.width = static_cast<int>(w);
  s.layout.height = static_cast<int>(h);
  s.fps = static_cast<int>(fps);
  s.frames = number("frames");
  if (s.frames < 1 || s.frames > 100000) return Error("an export has 1 to 100000 frames");
  s.layout.bottomUp = flag("bottomUp");
  s.layout.premultiplied = flag("premultiplied");
  s.replace = flag("replace");
  const std::string bg = text("background");
  if (!bg.empty()) {
    if (bg.size() != 7 || bg[0] != '#' || bg.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      return Error("a background is \"#rrggbb\", not " + bg);
    std::array<uint8_t, 3> rgb{};
    // The test above leaves exactly six hex digits, so stoi cannot throw. "#0a80ff" gives "0a",
    // "80" and "ff", that is 10, 128 and 255.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>(std::stoi(bg.substr(1 + 2 * i, 2), nullptr, 16));
    s.layout.background = rgb;
  }
  return s;
}

ExportBatches::ExportBatches(std::function<Result<std::string>()> scratch, std::chrono::milliseconds abandonedAfter)
    : scratch_(std::move(scratch)), abandonedAfter_(abandonedAfter) {}

// The ids are copied first because Cancel takes mu_ itself and erases from the map being walked.
ExportBatches::~ExportBatches() {
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, _] : batches_) ids.push_back(id);
  }
  for (const std::string& id : ids) Cancel(id);
}

Result<std::string> ExportBatches::Open(const std::string& folder) {
  auto batch = std::make_shared<Batch>();
  const std::string id = NewId();
  if (folder.empty()) {
    Result<std::string> scratch = scratch_();
    if (!scratch.ok()) return scratch.error();
    batch->download = true;
    batch->folder = JoinPath(*scratch, id);
    if (Status st = MakeFolderAll(batch->folder, 0700); !st.ok()) return st.error();
  } else {
    std::error_code ec;
    if (!fs::path(folder).is_absolute()) return Error("export folder must be absolute: " + folder);
    if (!fs::is_directory(folder, ec)) return Error("export folder does not exist: " + folder);
    batch->folder = folder;
  }
  // At the limit, the unfinished batch idle the longest gives way if it
  // looks abandoned; exports still in use are never cut short.
  std::string abandoned;
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t open = 0;
    // Starts at the cutoff and drops to the earliest use found. With a limit of 1000 ms at time
    // 5000 the cutoff is 4000: of batches used at 4500, 3500 and 2000, the last is chosen and the
    // first can never be.
    int64_t oldest = NowMs() - abandonedAfter_.count();
    for (const auto& [bid, b] : batches_) {
      // A committed download waiting to be fetched does not count towards the limit.
      if (b->committed) continue;
      ++open;
      if (const int64_t used = b->used->load(); used <= oldest) {
        oldest = used;
        abandoned = bid;
      }
    }
    if (open < kMaxOpenExports) {
      batches_[id] = batch;
      return id;
    }
  }
  if (abandoned.empty()) {
    // The new batch is not in the map yet, so Cancel could not find it; its scratch folder has to
    // be removed here.
    if (batch->download) {
      std::error_code ec;
      fs::remove_all(batch->folder, ec);
    }
    return Error("too many exports at once");
  }
  // Cancel locks mu_, so it must run after the block above has released it.
  Cancel(abandoned);
  std::lock_guard<std::mutex> lock(mu_);
  batches_[id] = batch;
  return id;
}

Result<std::string> ExportBatches::BeginFile(const std::string& batchId, const ExportFileSpec& spec) {
  std::optional<ExportFormatInfo> format = FindExportFormat(spec.format);
  if (!format) return Error("unknown export format: " + spec.format);
  if (Status st = CheckExportName(spec.name); !st.ok()) return st.error();
  std::shared_ptr<Batch> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = batches_.find(batchId);
    if (it == batches_.end() || it->second->committed) return Error("no such export: " + batchId);
    batch = it->second;
    if (batch->files.size() >= kMaxExportFiles) return Error("too many files in one export");
    for (const auto& f : batch->files)
      if (!f->ended) return Error("the export's previous file is not finished");
  }
  const std::string target = JoinPath(batch->folder, spec.name);
  // An image sequence is judged by its first frame's name alone. A download skips the test, as its
  // folder was made for this batch.
  if (!spec.replace && !batch->download) {
    const std::string first = format->format == ExportFormat::kPngSequence ? SequenceFrameName(target, 0, spec.frames) : target;
    if (Exists(first)) return Error(spec.name + ": " + kFileExists);
  }
  Result<std::unique_ptr<FrameEncoder>> encoder = OpenFrameEncoder(*format, spec.layout, target, spec.fps, spec.frames);
  if (!encoder.ok()) return encoder.error();
  auto file = std::make_shared<File>();
  file->used = batch->used;
  file->used->store(NowMs());
  file->encoder = std::move(*encoder);
  const std::string id = NewId();
  std::lock_guard<std::mutex> lock(mu_);
  // mu_ was free while the encoder was opened, so Cancel may have removed the batch meanwhile. It
  // could not have seen this file, which is therefore discarded here.
  if (!batches_.count(batchId)) {
    file->encoder->Discard();
    return Error("the export was cancelled");
  }
  batch->files.push_back(file);
  batch->fileIds.push_back(id);
  files_[id] = file;
  return id;
}

// The shared_ptr keeps the file alive for its caller even if Cancel or Commit erases the entry.
std::shared_ptr<ExportBatches::File> ExportBatches::FindFile(const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = files_.find(id);
  return it == files_.end() ? nullptr : it->second;
}

// Calls may overlap and arrive out of order. With next at 3, frame 5 sleeps until 3 and 4 are in;
// frame 2 passes the wait at once and is refused as out of order.
Status ExportBatches::AddFrame(const std::string& fileId, int64_t index, std::string& rgba) {
  std::shared_ptr<File> file = FindFile(fileId);
  if (!file) return Error("no such export file");
  file->used->store(NowMs());
  std::unique_lock<std::mutex> lock(file->mu);
  if (!file->turn.wait_for(lock, kFrameWait, [&] { return file->dropped || file->ended || file->next >= index; }))
    return Error("frame " + std::to_string(index) + " waited too long for the ones before it");
  if (file->dropped) return Error("the export was cancelled");
  if (file->ended || file->next != index) return Error("frame " + std::to_string(index) + " out of order");
  Status st = file->encoder->Add(rgba);
  // After a failed Add the same index is still expected, and the frames behind it go on waiting.
  if (st.ok()) file->next++;
  file->turn.notify_all();
  return st;
}

Result<Json> ExportBatches::EndFile(const std::string& fileId) {
  std::shared_ptr<File> file = FindFile(fileId);
  if (!file) return Error("no such export file");
  std::lock_guard<std::mutex> lock(file->mu);
  if (file->dropped) return Error("the export was cancelled");
  if (file->ended) return Error("the export file has ended already");
  Status st = file->encoder->Finish();
  // Set even when Finish fails, so waiting frames wake to a refusal and Finish is not run twice.
  file->ended = true;
  file->turn.notify_all();
  if (!st.ok()) return st.error();
  Json names = Json::array();
  for (const std::string& t : file->encoder->Targets()) names.push_back(fs::path(t).filename().string());
  return Json{{"frames", file->encoder->frames()}, {"names", names}};
}

Result<Json> ExportBatches::Commit(const std::string& batchId, const std::string& archive) {
  std::shared_ptr<Batch> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = batches_.find(batchId);
    if (it == batches_.end() || it->second->committed) return Error("no such export: " + batchId);
    batch = it->second;
  }
  std::vector<std::string> targets;
  // A first pass only checks and collects, so an unfinished file stops the export before any file
  // has been committed.
  for (const auto& f : batch->files) {
    std::lock_guard<std::mutex> lock(f->mu);
    if (!f->ended) return Error("a file of the export is not finished");
    for (const std::string& t : f->encoder->Targets()) targets.push_back(t);
  }
  if (targets.empty()) return Error("the export has no files");
  for (const auto& f : batch->files) {
    std::lock_guard<std::mutex> lock(f->mu);
    if (Status st = f->encoder->Commit(); !st.ok()) return st.error();
  }
  Json out;
  if (!batch->download) {
    out["paths"] = targets;
  } else {
    std::string path = targets.front();
    std::string name = fs::path(path).filename().string();
    // A single file is offered as it is and the archive name goes unused. Several are packed into
    // a zip beside the batch folder, which is why Cancel removes it separately.
    if (targets.size() > 1) {
      if (Status st = CheckExportName(archive); !st.ok()) return st.error();
      name = archive;
      path = batch->folder + ".zip";
      std::vector<std::pair<std::string, std::string>> entries;
      for (const std::string& t : targets) entries.emplace_back(fs::path(t).filename().string(), t);
      if (Status st = WriteStoredZip(path, entries); !st.ok()) return st.error();
    }
    std::error_code ec;
    out["download"] = batchId;
    out["name"] = name;
    out["size"] = fs::file_size(path, ec);
    batch->archive = path;
    batch->archiveName = name;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Set under mu_ after archive and archiveName, because Download tests committed before it reads
  // them. A folder export is forgotten here, while a download stays listed.
  batch->committed = true;
  for (const std::string& id : batch->fileIds) files_.erase(id);
  if (!batch->download) batches_.erase(batchId);
  return out;
}

// An unknown id is ignored. The entries go first so that no new call can find the batch; calls
// already holding a file then see dropped.
void ExportBatches::Cancel(const std::string& batchId) {
  std::shared_ptr<Batch> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = batches_.find(batchId);
    if (it == batches_.end()) return;
    batch = it->second;
    batches_.erase(it);
    for (const std::string& id : batch->fileIds) files_.erase(id);
  }
  for (const auto& f : batch->files) {
    // Waits for a frame being encoded, since AddFrame holds this mutex throughout Add.
    std::lock_guard<std::mutex> lock(f->mu);
    f->dropped = true;
    f->turn.notify_all();
    if (!batch->committed) f->encoder->Discard();
  }
  if (batch->download) {
    std::error_code ec;
    fs::remove_all(batch->folder, ec);
    fs::remove(batch->folder + ".zip", ec);
  }
}

// Answers the path on disk and the name to offer. Unfinished batches are refused, and exports to a
// folder are no longer listed once committed.
Result<std::pair<std::string, std::string>> ExportBatches::Download(const std::string& batchId) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = batches_.find(batchId);
  if (it == batches_.end() || !it->second->committed || it->second->archive.empty()) return Error("no such download");
  return std::make_pair(it->second->archive, it->second->archiveName);
}

}  // namespace orvane
