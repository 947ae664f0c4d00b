/*
 * Checks a published manifest for a newer build and installs it over the running executable. A
 * check fetches and parses the manifest, looks up this build's platform key, compares versions and
 * stores the offered asset in offered_. An install needs that stored offer: it streams the
 * download while hashing it, compares the checksum, replaces the file and starts the new program
 * before quitting. The settings and the offer are shared between calls and guarded by mu_, which
 * is not held during network work. The public methods wrap private ones to log their outcome.
 */
#include "update/updater_service.h"
#include "support/text.h"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/app.h"
#include "support/digest.h"
#include "support/http_client.h"
#include "support/semver.h"
#include "update/executable_replacement.h"
#include "update/progress_reader.h"

#ifndef ORVANE_BUILD_VARIANT
// A build may define its own variant; the value becomes part of the platform key, so the manifest
// must list a matching entry.
#define ORVANE_BUILD_VARIANT "standard"
#endif

namespace orvane {

namespace {

constexpr std::chrono::seconds kCheckTimeout{10};
constexpr std::chrono::seconds kDownloadTimeout{900};
// Reserving the announced length saves copies; a wild announcement must not
// allocate the machine away before a single byte has arrived.
constexpr int64_t kMaxReserve = int64_t{512} << 20;

// The lock keeps lines from concurrent calls whole, and the flush shows them at once.
void Console(const std::string& line) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::cout << line << std::flush;
}

// nlohmann prefixes its messages with "[json.exception.kind.id] ".
std::string JsonMessage(const std::exception& e) {
  // "[json.exception.type_error.302] type must be string" becomes "type must be string"; a message
  // without the prefix, such as one thrown by TextMember, passes unchanged.
  std::string m = e.what();
  if (m.rfind("[json.exception.", 0) == 0)
    if (auto end = m.find("] "); end != std::string::npos) return m.substr(end + 2);
  return m;
}

// Absent or null members read as empty; any other non-text is an error.
std::string TextMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  // ParseUpdateManifest catches this and returns it as an Error; from_json for UpdateInfo lets it
  // through to its caller.
  if (!it->is_string()) throw std::runtime_error(std::string("member \"") + key + "\" is not a string");
  return it->get<std::string>();
}

}  // namespace

Result<UpdateManifest> ParseUpdateManifest(const std::string& body) {
  try {
    Json j = Json::parse(body);
    UpdateManifest m;
    if (j.is_null()) return m;  // "null" is an empty manifest, not a malformed one
    if (!j.is_object()) return Error("manifest is not a JSON object");
    m.version = TextMember(j, "version");
    m.changelog = TextMember(j, "changelog");
    if (auto it = j.find("platforms"); it != j.end() && !it->is_null()) {
      if (!it->is_object()) return Error("member \"platforms\" is not an object");
      for (const auto& [key, entry] : it->items()) {
        PlatformAsset asset;
        // A null entry still counts as a listed platform, with an empty URL and checksum.
        if (!entry.is_null()) {
          if (!entry.is_object()) return Error("platform \"" + key + "\" is not an object");
          asset.url = TextMember(entry, "url");
          asset.checksum = TextMember(entry, "checksum");
        }
        m.platforms[key] = asset;
      }
    }
    return m;
  } catch (const std::exception& e) {
    return Error(JsonMessage(e));
  }
}

std::string UpdatePlatformKey() {
  return BuildOS() + "_" + std::string(ORVANE_BUILD_VARIANT) + "_" + BuildArch() + "_embed";
}

std::string UpdateManifestUrl() {
  const char* v = std::getenv(kUpdateManifestUrlVariable);
  // An override that is set but empty counts as not set.
  return v && *v ? std::string(v) : std::string(kDefaultUpdateManifestUrl);
}

void to_json(Json& j, const UpdateInfo& i) {
  j = Json{{"version", i.version}, {"url", i.url}, {"changelog", i.changelog}, {"checksum", i.checksum}};
}

void from_json(const Json& j, UpdateInfo& i) {
  if (!j.is_object()) throw std::runtime_error("update info is not an object");
  i.version = TextMember(j, "version");
  i.url = TextMember(j, "url");
  i.changelog = TextMember(j, "changelog");
  i.checksum = TextMember(j, "checksum");
}

void to_json(Json& j, const CheckUpdateResponse& r) { j = Json{{"available", r.available}, {"info", r.info}}; }

void UpdaterService::SetManifestUrl(std::string url) {
  std::lock_guard<std::mutex> lock(mu_);
  manifestUrl_ = std::move(url);
}

void UpdaterService::SetDownloadLimit(int64_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Zero or a negative value restores the default limit, so the limit is always positive.
  downloadLimit_ = bytes > 0 ? bytes : kMaxUpdateSize;
}

void UpdaterService::SetExecutablePath(std::string path) {
  std::lock_guard<std::mutex> lock(mu_);
  executablePath_ = std::move(path);
}

std::string UpdaterService::manifestUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The environment is read on each call while no URL has been set, so a changed override takes
  // effect at the next check.
  return manifestUrl_.empty() ? UpdateManifestUrl() : manifestUrl_;
}

std::string UpdaterService::executablePath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return executablePath_.empty() ? RunningExecutable() : executablePath_;
}

Result<AppMetadata> UpdaterService::GetMetadata() { return ParseAppMetadata(); }

Result<CheckUpdateResponse> UpdaterService::CheckForUpdates() {
  Result<CheckUpdateResponse> r = checkForUpdates();
  if (!r.ok()) Log("error", "Update check failed: " + r.error().message());
  else if (r->available) Log("info", "Update check: version " + r->info.version + " is available");
  else Log("info", "Update check: no newer build");
  return r;
}

Status UpdaterService::ProcessUpdate(UpdateInfo info) {
  Status st = processUpdate(std::move(info));
  if (!st.ok()) Log("error", "Update failed: " + st.error().message());
  return st;
}

Result<CheckUpdateResponse> UpdaterService::checkForUpdates() {
  HttpClient client(kCheckTimeout);
  auto reply = client.Get(manifestUrl());
  if (!reply) return Error::Wrap("network error", reply.error());
  if (reply->status != 200) return Error("server error: " + std::to_string(reply->status));

  auto manifest = ParseUpdateManifest(reply->body);
  if (!manifest) return Error::Wrap("failed to parse manifest", manifest.error());

  const std::string key = UpdatePlatformKey();
  Console("DEBUG: App is searching for platform key: '" + key + "'\n");
  auto entry = manifest->platforms.find(key);
  bool found = entry != manifest->platforms.end();
  Console("DEBUG: PlatformKey Generated: [" + key + "] | Found in Manifest: " + (found ? "true" : "false") + "\n");
  if (!found) return CheckUpdateResponse{};

  // The versions are parsed only once a build for this platform is known to exist: a manifest
  // without one answers "not available" even if its version text is malformed.
  auto metadata = ParseAppMetadata();
  if (!metadata) return Error::Wrap("failed to read local version", metadata.error());
  auto current = SemVer::Parse(metadata->semVer);
  if (!current) return Error::Wrap("failed to read local version", current.error());
  auto remote = SemVer::Parse(manifest->version);
  if (!remote) return Error::Wrap("remote version error", remote.error());

  // Strictly greater: with 1.0.3 installed, 1.0.3 and 1.0.3-rc.1 are not offered, but 1.0.4-rc.1
  // is.
  bool newer = *remote > *current;
  Console("DEBUG: Version Check - Current: " + current->String() + " | Remote: " + remote->String() +
          " | IsNewer: " + (newer ? "true" : "false") + "\n");

  CheckUpdateResponse response;
  response.available = newer;
  // Filled in even when the remote version is not newer, so callers must look at available and not
  // at whether info has text.
  response.info = {manifest->version, entry->second.url, manifest->changelog, entry->second.checksum};
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A check that finds nothing newer withdraws an earlier offer, and ProcessUpdate then refuses
    // until another check finds a build.
    if (newer) offered_ = entry->second;
    else offered_.reset();
  }
  return response;
}

Status UpdaterService::processUpdate(UpdateInfo info) {
  // Two installs at once (two tabs) would write and start the same file
  // under each other: the second is refused while the first runs.
  bool idle = false;
  // Test and set happen in one atomic step, so of two simultaneous calls exactly one sees false
  // and goes on. On failure the flag is left as it was, still owned by the running install.
  if (!installing_.compare_exchange_strong(idle, true)) return Error("an update is already being installed");
  Status st = InstallUpdate(std::move(info));
  // After a successful one the process is ending: nothing more is installed.
  if (!st.ok()) installing_ = false;
  return st;
}

Status UpdaterService::InstallUpdate(UpdateInfo info) {
  // What is installed comes from the manifest this service fetched itself,
  // never from the caller: a page (or anything posing as one) must not be
  // able to name the build that replaces the executable.
  std::optional<PlatformAsset> offered;
  int64_t limit = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under the lock, so a check or a changed limit during the long download cannot alter
    // what this install is working with.
    offered = offered_;
    limit = downloadLimit_;
  }
  if (!offered) return Error("no update to install: check for updates first");
  // An empty URL or checksum means the offered one; a text that differs is refused rather than
  // silently replaced.
  if (!info.url.empty() && info.url != offered->url)
    return Error("update refused: " + info.url + " is not the build the last check found");
  if (!info.checksum.empty() && info.checksum != offered->checksum)
    return Error("update refused: checksum " + info.checksum + " is not the one the last check found");
  info.url = offered->url;
  info.checksum = offered->checksum;

  HttpClient client(kDownloadTimeout);
  // Set by either handler and read after the stream ends, to tell a refusal for size from a
  // network failure.
  bool tooLarge = false;
  std::string data;
  Sha256 digest;
  std::optional<ProgressReader> progress;

  HttpStreamHandler handler;
  handler.onResponse = [&](long, int64_t length) {
    // Created here because the announced length is known only now. onData dereferences progress,
    // so this must run before the first piece.
    progress.emplace(length, context());
    // An announced length over the limit is only noted here; onData refuses at the first piece.
    // The reserve cap of 512 MiB matters only if SetDownloadLimit raised the limit above it, as
    // the default is 256 MiB.
    if (length > limit) tooLarge = true;
    else if (length > 0) data.reserve(static_cast<size_t>(std::min(length, kMaxReserve)));
  };
  handler.onData = [&](std::string_view piece) {
    // The sum is tested before appending, so data never exceeds the limit, even when the server
    // announced no length or too small a one.
    if (tooLarge || static_cast<int64_t>(data.size() + piece.size()) > limit) {
      tooLarge = true;
      return false;
    }
    // Hashing each accepted piece saves a second pass and covers exactly the bytes kept in data.
    digest.Update(piece);
    data.append(piece);
    progress->Read(piece.size());
    return true;
  };
  // tooLarge is looked at before the status, so that a download stopped by onData is reported with
  // its real reason and not as an interruption.
  auto status = client.GetStream(info.url, handler);
  if (tooLarge)
    return Error("update download refused: larger than the limit of " +
                 LimitWords(static_cast<uint64_t>(limit)));
  if (!status) {
    // No progress object means onResponse never ran, so the transfer failed before any response.
    if (!progress) return Error::Wrap("failed to start download", status.error());
    return Error::Wrap("interrupted download", status.error());
  }

  std::string got = digest.HexDigest();
  // A text comparison: the manifest's digits must match in letter case as well. Nothing has been
  // written to disk yet, so a mismatch leaves the installed executable as it was.
  if (got != info.checksum) return Error("security mismatch! expected " + info.checksum + ", got " + got);

  std::string target = executablePath();
  if (target.empty()) return Error::Wrap("failed to apply update", Error("cannot locate the running executable"));
  if (Status s = ReplaceExecutable(target, data); !s) return Error::Wrap("failed to apply update", s.error());
  Log("info", "Update " + info.version + " installed; restarting");

  // The new file is already in place here. A failure to start it is still returned as an error,
  // which lets processUpdate clear installing_.
  return restartApp(target);
}

Status UpdaterService::restartApp(const std::string& executable) {
  Context* ctx = context();
  if (ctx) ctx->dialogs().MessageInfo("Update Successful", "The app has been updated and will now restart.");
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib double-forks, so the new process
  // is detached from this one and outlives it; our descriptors are not inherited.
  gchar* argv[] = {const_cast<gchar*>(executable.c_str()), nullptr};
  // A private copy of the environment, so the additions reach the new process without changing
  // this one. g_environ_setenv may move the array, hence the reassignment in the loop; TRUE lets a
  // restart value replace an inherited one.
  gchar** envp = g_get_environ();
  if (ctx)
    for (const auto& [name, value] : ctx->RestartEnvironment())
      envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  GError* error = nullptr;
  bool started = g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_strfreev(envp);
  if (!started) {
    // Quitting now would leave nothing running: this process stays.
    const std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    Console("Error restarting: " + why + "\n");
    return Error("the update is installed, but ORVANE could not restart (" + why +
                 "); it keeps running the old version until you start it again");
  }
  // Comes last: quitting is right only after the new process has started. Without a context there
  // is no shell to close, and the call just reports success.
  if (ctx) ctx->Quit();
  return Ok();
}

void UpdaterService::Bind(Bridge& bridge) {
  // The page may call Startup, but it does nothing and answers null: the context comes from the
  // host through the C++ method of that name.
  bridge.BindRaw("update.UpdaterService.Startup", [](const Json&) { return CallOutcome::Value(nullptr); });
  // The logging wrappers are bound, not the lower-case private methods, so calls from the page
  // also report to the log console.
  bridge.Bind("update.UpdaterService.CheckForUpdates", this, &UpdaterService::CheckForUpdates);
  bridge.Bind("update.UpdaterService.GetMetadata", this, &UpdaterService::GetMetadata);
  bridge.Bind("update.UpdaterService.ProcessUpdate", this, &UpdaterService::ProcessUpdate);
}

}  // namespace orvane
