// Self-update: the built-in metadata, the check against a published manifest
// and the download, verification and replacement of the executable.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "support/json.h"
#include "support/result.h"
#include "support/service.h"
#include "update/app_metadata.h"

namespace orvane {

// The largest update download accepted (an executable is far smaller).
inline constexpr int64_t kMaxUpdateSize = int64_t{256} << 20;

inline constexpr const char* kUpdateManifestUrlVariable = "ORVANE_UPDATE_MANIFEST_URL";
// update.json on the main branch of orvane-app/orvane, served through the
// jsDelivr mirror of GitHub.
inline constexpr const char* kDefaultUpdateManifestUrl =
    "https://cdn.jsdelivr.net/gh/orvane-app/orvane@main/update.json";

// What the page gets about an available build, and hands back to install it.
struct UpdateInfo {
  std::string version;
  std::string url;
  std::string changelog;
  std::string checksum;
};

struct CheckUpdateResponse {
  bool available = false;
  UpdateInfo info;
};

struct PlatformAsset {
  std::string url;
  std::string checksum;  // SHA-256, 64 lower-case hexadecimal digits
};

// The published manifest; members other than these are ignored.
struct UpdateManifest {
  std::string version;
  std::string changelog;
  std::map<std::string, PlatformAsset> platforms;
};

Result<UpdateManifest> ParseUpdateManifest(const std::string& body);

// "<os>_<variant>_<arch>_embed", e.g. "linux_standard_amd64_embed".
std::string UpdatePlatformKey();

// The manifest URL: the environment override when set, else the default.
std::string UpdateManifestUrl();

void to_json(Json& j, const UpdateInfo& i);
void from_json(const Json& j, UpdateInfo& i);
void to_json(Json& j, const CheckUpdateResponse& r);

class UpdaterService : public ServiceBase {
 public:
  void Startup(Context* ctx) { SetContext(ctx); }
  // Registers the bound methods under "update.UpdaterService.".
  void Bind(Bridge& bridge);

  Result<AppMetadata> GetMetadata();
  // Remembers the build it offers (its URL and checksum) for ProcessUpdate.
  // Each check and install also reports its outcome to the log console.
  Result<CheckUpdateResponse> CheckForUpdates();
  // Installs only the build the last CheckForUpdates offered: a caller's URL
  // or checksum that differ from it are refused, empty ones mean "that build".
  // The download stops at the size limit.
  Status ProcessUpdate(UpdateInfo info);

  // Aims the service elsewhere than the real manifest and the running
  // executable (tests; empty restores the default).
  void SetManifestUrl(std::string url);
  void SetExecutablePath(std::string path);
  void SetDownloadLimit(int64_t bytes);

 private:
  std::string manifestUrl() const;
  std::string executablePath() const;
  Result<CheckUpdateResponse> checkForUpdates();
  Status processUpdate(UpdateInfo info);
  // The final dialog, a detached start of the new executable, and quit.
  void restartApp(const std::string& executable);

  mutable std::mutex mu_;
  std::string manifestUrl_;
  std::string executablePath_;
  int64_t downloadLimit_ = kMaxUpdateSize;
  // The build the last check offered, if any.
  std::optional<PlatformAsset> offered_;
};

}  // namespace orvane
