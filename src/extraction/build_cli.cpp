/*
 * Turns extraction options into command-line arguments and back and forth to JSON, and walks
 * folders to summarise them. AnalyzeFolder counts through a callback given to walkTree, which
 * handles the root itself and leaves the levels below to the recursive walkFolder. Failures travel
 * up as errors built by pathError, and paths are handled as plain text, without asking the file
 * system to resolve them.
 */
#include "extraction/build_cli.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#include "support/paths.h"

namespace orvane {

namespace {

// A missing or null member leaves `out` as it was, so the defaults set by from_json survive.
template <class T>
void readMember(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

// Lowercases the first letter so the text reads on after a path: "Permission denied" becomes
// "permission denied".
std::string reason(int err) {
  if (err == ENOENT) return "no such file or directory";
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error pathError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + reason(err));
}

// Names in a folder, sorted by bytes; "." and ".." left out.
Result<std::vector<std::string>> readDirNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return pathError("open", path, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells which. It is cleared
  // before each call because the work in between may set it, and saved before closedir can change
  // it.
  errno = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return pathError("readdirent", path, err);
  std::sort(names.begin(), names.end());
  return names;
}

// Folder entries come back from readDirNames without their types; an lstat
// of each gives the type. An entry gone between listing and lstat is kept
// as a plain entry, as its folder listing reported it.
bool isFolderNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Visits a folder before its contents, in byte order of names. The visitor's answer matters only
// for folders: false skips what is inside, while siblings still follow. A folder that cannot be
// listed ends the whole walk with its error.
Status walkFolder(const std::string& path, const std::function<bool(const WalkEntry&)>& visit) {
  auto names = readDirNames(path);
  if (!names) return names.error();
  for (const auto& name : *names) {
    WalkEntry entry{JoinPath(path, name), false};
    entry.isDir = isFolderNoFollow(entry.path);
    bool descend = visit(entry);
    if (entry.isDir && descend) {
      if (Status st = walkFolder(entry.path, visit); !st.ok()) return st;
    }
  }
  return Ok();
}

// A lone "/" is kept, so "///" becomes "/" and "a//" becomes "a"; an empty path stays empty.
std::string stripTrailingSlashes(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

void to_json(Json& j, const ExtractionOptions& o) {
  j = Json{{"inputPath", o.InputPath},       {"outputPath", o.OutputPath},   {"activePreset", o.ActivePreset},
           {"types", o.Types},               {"unityVersion", o.UnityVersion}, {"regex", o.Regex},
           {"filterByName", o.FilterByName}, {"decompress", o.Decompress},   {"maxTasks", o.MaxTasks}};
}

void from_json(const Json& j, ExtractionOptions& o) {
  // Starts from defaults, so nothing the caller had in `o` remains, even when the JSON is not an
  // object.
  o = ExtractionOptions{};
  if (!j.is_object()) return;
  readMember(j, "inputPath", o.InputPath);
  readMember(j, "outputPath", o.OutputPath);
  readMember(j, "activePreset", o.ActivePreset);
  readMember(j, "types", o.Types);
  readMember(j, "unityVersion", o.UnityVersion);
  readMember(j, "regex", o.Regex);
  readMember(j, "filterByName", o.FilterByName);
  readMember(j, "decompress", o.Decompress);
  readMember(j, "maxTasks", o.MaxTasks);
}

void to_json(Json& j, const FolderSummary& s) {
  j = Json{{"folderCount", s.FolderCount}, {"fileCount", s.FileCount}, {"totalSize", s.TotalSize}};
}

void consoleLine(const std::string& line) {
  // One mutex shared by all callers keeps lines from different threads from mixing.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::cout << line << std::endl;
}

// Input and output come from the parameters, not from the paths in `options`. The chosen types
// count only for the "custom" preset; "spine" brings its own fixed list.
std::vector<std::string> BuildCLICommand(const std::string& dllPath, const ExtractionOptions& options,
                                         const std::string& input, const std::string& output) {
  std::vector<std::string> args{dllPath, input};
  const std::string& preset = options.ActivePreset;
  if (preset == "live2d") args.insert(args.end(), {"-m", "live2d"});
  args.insert(args.end(), {"-o", output});
  if (preset == "spine") {
    args.insert(args.end(), {"-t", "Texture2D,TextAsset"});
  } else if (preset == "live2d") {
    args.insert(args.end(), {"--l2d-group-option", "fileName", "--l2d-search-by-filename"});
  } else if (preset == "custom" && !options.Types.empty()) {
    std::string joined;
    // The comma goes before each type but the first: "Mesh" and "Sprite" give "Mesh,Sprite",
    // passed as one argument.
    for (const auto& t : options.Types) joined += (joined.empty() ? "" : ",") + t;
    args.insert(args.end(), {"-t", joined});
  }
  if (options.Decompress) args.push_back("--decompress-to-disk");
  if (options.MaxTasks > 0) args.insert(args.end(), {"--max-export-tasks", std::to_string(options.MaxTasks)});
  if (!options.Regex.empty()) args.insert(args.end(), {"--filter-with-regex", "--filter-by-name", options.Regex});
  if (!options.UnityVersion.empty()) args.insert(args.end(), {"--unity-version", options.UnityVersion});

  // The printed line joins the arguments with bare spaces for reading only; the returned vector
  // keeps each one whole, even with spaces inside.
  std::string line = "Full Command: dotnet";
  for (const auto& a : args) line += " " + a;
  consoleLine(line);
  return args;
}

Status walkTree(const std::string& root, const std::function<bool(const WalkEntry&)>& visit) {
  struct stat st {};
  // lstat does not follow links, so a root that is a symbolic link is visited as a plain entry and
  // not entered.
  if (::lstat(root.c_str(), &st) != 0) return pathError("lstat", root, errno);
  WalkEntry start{root, S_ISDIR(st.st_mode)};
  bool descend = visit(start);
  if (!start.isDir || !descend) return Ok();
  return walkFolder(root, visit);
}

// The root counts too: a folder holding one file gives one folder and one file. Links count as
// files with the link's own size, and an entry whose lstat fails is counted but adds no bytes.
Result<FolderSummary> AnalyzeFolder(const std::string& path) {
  FolderSummary summary;
  int64_t total = 0;
  Status st = walkTree(path, [&](const WalkEntry& e) {
    if (e.isDir) {
      ++summary.FolderCount;
      return true;
    }
    ++summary.FileCount;
    struct stat info {};
    if (::lstat(e.path.c_str(), &info) == 0) total += static_cast<int64_t>(info.st_size);
    return true;
  });
  if (!st.ok()) return st.error();
  summary.TotalSize = formatBytes(total);
  return summary;
}

std::string formatBytes(int64_t n) {
  char buf[64];
  if (n < 1024) {
    std::snprintf(buf, sizeof buf, "% lld B", static_cast<long long>(n));
    return buf;
  }
  int64_t d = 1024;
  int e = 0;
  // Each further division by 1024 moves one unit up: 1536 stays at K and prints "1.50 KB", 1048576
  // takes one step and prints "1.00 MB". The largest int64_t takes five steps and ends on E, the
  // last letter.
  for (int64_t q = n / 1024; q >= 1024; q /= 1024) {
    d *= 1024;
    ++e;
  }
  std::snprintf(buf, sizeof buf, "%.2f %cB", static_cast<double>(n) / static_cast<double>(d), "KMGTPE"[e]);
  return buf;
}

// Trailing slashes are ignored: "/a/b/" gives "b", "/" stays "/", and an empty path gives ".".
std::string baseName(const std::string& path) {
  std::string p = stripTrailingSlashes(path);
  if (p == "/") return "/";
  if (p.empty()) return ".";
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string dirName(const std::string& path) {
  std::string p = stripTrailingSlashes(path);
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // Cutting at the last slash can leave others behind: "a//b" is cut to "a/" and then trimmed to
  // "a".
  return stripTrailingSlashes(p.substr(0, slash));
}

}  // namespace orvane
