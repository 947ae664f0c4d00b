/*
 * Derives the configuration folder from the environment and joins path pieces as plain text,
 * without touching the file system.
 */
#include "support/paths.h"

#include <cstdlib>

namespace orvane {

namespace {
// Makes an unset variable look like an empty one, so both lead to the same fallback.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

Result<std::string> UserConfigDir() {
  std::string dir = Env("XDG_CONFIG_HOME");
  if (dir.empty()) {
    std::string home = Env("HOME");
    if (home.empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return JoinPath(home, ".config");
  }
  if (dir[0] != '/') return Error("path in $XDG_CONFIG_HOME is relative");
  return dir;
}

Result<std::string> AppConfigDir() {
  Result<std::string> base = UserConfigDir();
  if (!base.ok()) return base.error();
  return JoinPath(*base, kAppFolderName);
}

// "/a//" and "/b" give "/a/b"; "/" and "b" give "/b". An empty base returns name unchanged,
// leading slashes included.
std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  std::string out = base;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out != "/") out += '/';
  std::string::size_type start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  out.append(name, start, std::string::npos);
  return out;
}

}  // namespace orvane
