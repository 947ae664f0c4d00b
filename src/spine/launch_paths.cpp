#include "spine/launch_paths.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

#include "spine/group_assets.h"
#include "support/text.h"

namespace orvane {

namespace {

bool Holds(const SpineMetadata& m, const std::string& path) {
  if (m.skelFile.path == path || m.atlasFile.path == path) return true;
  for (const FileInfo& png : m.pngFiles)
    if (png.path == path) return true;
  return false;
}

// The skeleton of the asset this file is part of, or "" when none is.
std::string SkeletonOfFile(const std::string& path) {
  for (const SpineMetadata& m : GroupFilesIntoAssets(ListFolderFiles(PathDir(path)))) {
    if (!m.hasSkel) continue;
    if (Holds(m, path)) return m.skelFile.path;
    for (const SpineMetadata& part : m.additionalParts)
      if (Holds(part, path)) return m.skelFile.path;
  }
  return "";
}

// A file manager hands over URIs (the desktop entry's %U): a file: URI is
// its local path; other schemes are not opened.
bool LocalPath(const std::string& given, std::string& path) {
  if (given.rfind("file:", 0) == 0) {
    gchar* local = g_filename_from_uri(given.c_str(), nullptr, nullptr);
    if (!local) return false;
    path = local;
    g_free(local);
    return true;
  }
  // "scheme://..." of any other scheme is not a local path.
  if (given.find("://") != std::string::npos) {
    gchar* scheme = g_uri_parse_scheme(given.c_str());
    g_free(scheme);
    if (scheme) return false;
  }
  path = given;
  return true;
}

// Whether a scan of this tree would report anything: walks it the way the
// scan does (links to folders are not entered) and stops at the first asset.
bool TreeHoldsAsset(const std::string& root) {
  bool found = false;
  WalkFolderTree(root, [&found](const std::string& dir, const std::vector<FolderEntry>& entries) {
    const bool mayHold = std::any_of(entries.begin(), entries.end(),
                                     [](const FolderEntry& e) { return !e.isFolder && IsSkeletonFile(e.name); });
    // One grouping answers for the whole folder.
    if (mayHold)
      for (const SpineMetadata& m : GroupFilesIntoAssets(ListFolderFiles(dir)))
        if (m.hasSkel) found = true;
    return !found;
  });
  return found;
}

}  // namespace

LaunchRequest ResolveLaunchPaths(const std::vector<std::string>& paths, const std::string& cwd) {
  LaunchRequest request;
  for (const std::string& given : paths) {
    if (given.empty()) continue;
    std::string local;
    if (!LocalPath(given, local)) {
      request.problems.push_back("Cannot open " + given + ": only local files and folders can be opened");
      continue;
    }
    std::string path = local[0] == '/' ? JoinClean(local, "") : JoinClean(cwd, local);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      request.problems.push_back("Cannot open " + given + ": no such file or folder");
    } else if (S_ISDIR(st.st_mode)) {
      if (TreeHoldsAsset(path)) request.targets.push_back({path, true});
      else request.problems.push_back("Cannot open " + given + ": no Spine asset in this folder");
    } else if (std::string skeleton = SkeletonOfFile(path); !skeleton.empty()) {
      request.targets.push_back({skeleton, false});
    } else {
      request.problems.push_back("Cannot open " + given + ": not part of a Spine asset");
    }
  }
  return request;
}

Json LaunchRequestJson(const LaunchRequest& request) {
  Json targets = Json::array();
  for (const LaunchTarget& t : request.targets) targets.push_back({{"path", t.path}, {"folder", t.folder}});
  return Json{{"targets", targets}, {"problems", request.problems}};
}

}  // namespace orvane
