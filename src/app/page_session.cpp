/*
 * Keeps the page's library as one JSON object in memory and mirrors it to a versioned file. Each
 * public operation takes mu_ and then calls LoadOnce, so the file is read on first use and not at
 * construction. Set and Clear change state_ first and then pass it to SaveLocked, so after a
 * failed save the new state still lives in memory. An error in unreadable_ blocks later saves,
 * while problem_ is only text for the page.
 */
#include "app/page_session.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "support/files.h"
#include "support/fixed_json.h"
#include "support/paths.h"

namespace orvane {

namespace {

// Far above any real library; a file past it (or a FIFO) is left alone
// instead of holding the lock while it is read.
constexpr size_t kMaxLibraryFileBytes = 256u << 20;

// A missing how arrives as null and is refused by the first test, before get could throw on it.
bool KnownHow(const Json& how) {
  if (!how.is_string()) return false;
  const std::string h = how.get<std::string>();
  return h == "folder" || h == "tree" || h == "drop" || h == "cache" || h == "remote";
}

// The stamp is UTC to the second: sixteen characters and the terminator, well inside the buffer.
// gmtime_r fills the local tm instead of one shared between threads.
std::string UnreadableName(const std::string& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  return path + ".unreadable-" + stamp;
}

}  // namespace

// These keys define what a library is: loading, setting and the whole check loop over them, and
// any other key is dropped. A key added here also needs a test in CheckLibraryShape, or any value
// passes for it.
Json EmptyLibrary() {
  return {{"assets", Json::array()}, {"activeId", nullptr},       {"viewMode", "DASHBOARD"},
          {"viewStates", Json::object()}, {"background", nullptr}, {"imports", Json::array()},
          {"recentFolders", Json::array()}};
}

// Answers the first mismatch found; members it does not know are ignored. Each lookup is guarded
// by has because operator[] on a const object must not be given a missing key.
Status CheckLibraryShape(const Json& state, bool whole) {
  if (!state.is_object()) return Error("session state must be an object");
  auto has = [&](const char* key) { return state.contains(key); };
  if (whole) {
    const Json empty = EmptyLibrary();
    for (const auto& [key, _] : empty.items())
      if (!state.contains(key)) return Error("library has no " + key);
  }
  if (has("assets")) {
    const Json& assets = state["assets"];
    if (!assets.is_array()) return Error("session assets must be a list");
    for (const Json& a : assets)
      if (!a.is_object() || !a.contains("id") || !a["id"].is_string())
        return Error("every session asset needs a text id");
  }
  if (has("activeId") && !state["activeId"].is_null() && !state["activeId"].is_string())
    return Error("session activeId must be a text or null");
  if (has("viewMode") && !state["viewMode"].is_string()) return Error("session viewMode must be a text");
  if (has("viewStates")) {
    const Json& views = state["viewStates"];
    if (!views.is_object()) return Error("session viewStates must be an object");
    for (const auto& [id, view] : views.items())
      if (!view.is_object()) return Error("the view of " + id + " must be an object");
  }
  if (has("background") && !state["background"].is_null() && !state["background"].is_object())
    return Error("session background must be an object or null");
  // Imports and recent folders: {path, how, ...} each.
  for (const char* key : {"imports", "recentFolders"}) {
    if (!has(key)) continue;
    const Json& list = state[key];
    if (!list.is_array()) return Error(std::string("session ") + key + " must be a list");
    // The order of the tests matters: contains and value are reached only once the entry is known
    // to be an object, as value throws on anything else.
    for (const Json& i : list)
      if (!i.is_object() || !i.contains("path") || !i["path"].is_string() || !KnownHow(i.value("how", Json())))
        return Error(std::string("every entry of ") + key +
                     " needs a text path and how (folder, tree, drop, cache or remote)");
  }
  return Ok();
}

PageSession::PageSession(std::string libraryPath) : path_(std::move(libraryPath)), state_(EmptyLibrary()) {}

// The caller holds mu_. loaded_ is set before anything can fail, so the first outcome is final and
// a failed load is not tried again by this object.
void PageSession::LoadOnce() const {
  if (loaded_) return;
  loaded_ = true;
  if (path_.empty()) {
    Result<std::string> dir = AppConfigDir();
    if (!dir.ok()) {
      unreadable_ = Error::Wrap("no configuration folder", dir.error());
      problem_ = unreadable_->message();
      return;
    }
    path_ = JoinPath(*dir, kLibraryFileName);
  }
  // Under the lock: no other instance may replace the file while this one
  // decides to move it aside.
  Result<FileLock> lock = FileLock::Acquire(LockFileFor(path_));
  Result<std::string> text = ReadWholeRegularFile(path_, kMaxLibraryFileBytes);
  if (!text.ok()) {
    // A missing file is the normal first start: no problem is reported and unreadable_ stays
    // unset, so the first save may create it.
    if (IsNotExist(text.error())) return;
    unreadable_ = text.error();
    problem_ = text.error().message();
    return;
  }
  std::string why;
  Result<Json> doc = ParseJson(*text);
  if (!doc.ok()) {
    why = doc.error().message();
  } else if (!doc->is_object() || !doc->contains("version") || !(*doc)["version"].is_number_integer()) {
    why = "it has no version";
  } else if ((*doc)["version"].get<int64_t>() != kLibraryVersion) {
    why = "it is version " + std::to_string((*doc)["version"].get<int64_t>()) + ", this build reads version " +
          std::to_string(kLibraryVersion);
  } else {
    // Known members are copied over the empty ones, so a file without "recentFolders" loads with
    // an empty list. The result is checked before it reaches state_, which therefore stays empty
    // if the shape is wrong.
    Json library = EmptyLibrary();
    for (auto& [key, value] : library.items())
      if (doc->contains(key)) value = (*doc)[key];
    if (Status st = CheckLibraryShape(library, true); !st.ok()) {
      why = st.error().message();
    } else {
      state_ = std::move(library);
      return;
    }
  }
  // After a successful move unreadable_ stays unset, so the next save writes a fresh library under
  // the original name.
  const std::string aside = UnreadableName(path_);
  if (std::rename(path_.c_str(), aside.c_str()) != 0) {
    // Not moved aside: then it must not be overwritten either.
    unreadable_ = Error("library file kept as it is: " + why);
    problem_ = unreadable_->message();
    return;
  }
  problem_ = "library file moved aside to " + aside + ": " + why;
}

std::string PageSession::loadProblem() const {
  std::lock_guard<std::mutex> lock(mu_);
  LoadOnce();
  return problem_;
}

// The caller holds mu_ and has called LoadOnce, which settles both path_ and unreadable_.
Status PageSession::SaveLocked() const {
  if (unreadable_) return Error::Wrap("library not saved, its file could not be read", *unreadable_);
  if (Status st = MakeFolderAll(std::filesystem::path(path_).parent_path().string(), 0755); !st.ok()) return st;
  Result<FileLock> lock = FileLock::Acquire(LockFileFor(path_));
  if (!lock.ok()) return lock.error();
  // The version is added only here; state_ does not carry it, since loading copies just the keys
  // of EmptyLibrary.
  Json doc = {{"version", kLibraryVersion}};
  for (const auto& [key, value] : state_.items()) doc[key] = value;
  return WriteWholeFile(path_, doc.dump(), 0644);
}

Json PageSession::Get() const {
  std::lock_guard<std::mutex> lock(mu_);
  LoadOnce();
  return state_;
}

Status PageSession::Set(const Json& state) {
  if (Status st = CheckLibraryShape(state, false); !st.ok()) return st;
  std::lock_guard<std::mutex> lock(mu_);
  LoadOnce();
  // Looping over the keys of state_ ignores unknown members. Given only {"viewMode": "X"}, one
  // member changes, yet the whole library is written.
  for (auto& [key, value] : state_.items())
    if (state.contains(key)) value = state[key];
  return SaveLocked();
}

Status PageSession::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  LoadOnce();
  const Json empty = EmptyLibrary();
  for (const char* key : {"assets", "activeId", "viewStates", "imports"}) state_[key] = empty[key];
  return SaveLocked();
}

// The handlers capture this, so the session must outlive the calls made through the bridge. Host
// declares its services before the bridge, so they are destroyed after it.
void PageSession::Bind(Bridge& bridge) {
  bridge.BindRaw("main.PageSession.Get", [this](const Json&) { return CallOutcome::Value(Get()); });
  bridge.BindRaw("main.PageSession.Set", [this](const Json& args) {
    // A call without arguments becomes null, which CheckLibraryShape refuses as not being an
    // object.
    Status s = Set(args.is_array() && !args.empty() ? args[0] : Json(nullptr));
    return s ? CallOutcome::Value(nullptr) : CallOutcome::Fail(s.error().message());
  });
  bridge.BindRaw("main.PageSession.Clear", [this](const Json&) {
    Status s = Clear();
    return s ? CallOutcome::Value(nullptr) : CallOutcome::Fail(s.error().message());
  });
  bridge.BindRaw("main.PageSession.LoadProblem", [this](const Json&) { return CallOutcome::Value(loadProblem()); });
}

}  // namespace orvane
