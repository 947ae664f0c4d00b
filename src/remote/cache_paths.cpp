/*
 * Turns names into paths below the cache folder in two steps. CheckCachePart first judges each raw
 * name, then IsStrictlyInside judges the joined result, so a path is returned only when both
 * agree. Everything works on text alone, so the folders and files need not exist yet.
 */
#include "remote/cache_paths.h"

#include <filesystem>

#include "support/paths.h"

namespace orvane {

namespace {

Error Refused(const std::string& what, const std::string& part, const std::string& why) {
  return Error("unsafe " + what + " \"" + part + "\" refused: " + why);
}

}  // namespace

Status CheckCachePart(const std::string& part, const std::string& what) {
  if (part.empty()) return Refused(what, part, "it is empty");
  // System calls stop at a NUL, so the name opened would be shorter than the one checked.
  if (part.find('\0') != std::string::npos) return Refused(what, part, "it holds a NUL character");
  if (part[0] == '/' || part[0] == '\\') return Refused(what, part, "it is an absolute path");
  // "C:x" is refused even without a slash, while "ab:c" passes because its second character is no
  // colon.
  if (part.size() >= 2 && part[1] == ':' &&
      ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
    return Refused(what, part, "it names a drive");
  // Both separators count: the same names are used on Windows builds.
  size_t start = 0;
  // "a/b" is checked as "a" and then "b". "a//b" and "a/" both yield an empty segment and are
  // refused.
  while (true) {
    size_t end = part.find_first_of("/\\", start);
    std::string segment = part.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty()) return Refused(what, part, "it has an empty path segment");
    if (segment == "." || segment == "..") return Refused(what, part, "it has a \"" + segment + "\" segment");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return Ok();
}

bool IsStrictlyInside(const std::string& root, const std::string& path) {
  namespace fs = std::filesystem;
  // Normalising resolves dots before comparing: "/c/a/../b" is compared as "/c/b".
  fs::path r = fs::path(root).lexically_normal();
  fs::path p = fs::path(path).lexically_normal();
  // A trailing separator would count as an extra empty component and make "/cache/" differ from
  // the start of "/cache/x".
  if (!r.empty() && r.filename().empty()) r = r.parent_path();  // drop a trailing separator
  if (!p.empty() && p.filename().empty()) p = p.parent_path();
  auto ri = r.begin(), pi = p.begin();
  // Whole components are compared, not characters, so "/cache2/x" is not taken to be inside
  // "/cache".
  for (; ri != r.end(); ++ri, ++pi)
    if (pi == p.end() || *ri != *pi) return false;
  // Something must be left over beyond the root; a path equal to the root is not inside it.
  return pi != p.end();
}

Result<std::string> AssetFolderPath(const std::string& cacheRoot, const std::string& sourceName,
                                    const std::string& id) {
  if (Status st = CheckCachePart(sourceName, "source name"); !st.ok()) return st.error();
  if (Status st = CheckCachePart(id, "asset id"); !st.ok()) return st.error();
  std::string folder = JoinPath(JoinPath(cacheRoot, sourceName), id);
  // The source name and id have passed on their own; this checks what joining made of them.
  if (!IsStrictlyInside(cacheRoot, folder)) return Refused("asset folder", folder, "it lies outside the cache folder");
  return folder;
}

Result<std::string> AssetFilePath(const std::string& assetFolder, const std::string& fileName) {
  // Only the file name is checked here; assetFolder is taken as given and serves as the root.
  if (Status st = CheckCachePart(fileName, "file name"); !st.ok()) return st.error();
  std::string file = JoinPath(assetFolder, fileName);
  if (!IsStrictlyInside(assetFolder, file)) return Refused("file name", fileName, "it lies outside the asset folder");
  return file;
}

}  // namespace orvane
