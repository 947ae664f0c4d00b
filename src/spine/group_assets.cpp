#include "spine/group_assets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <unordered_map>

#include "router/router.h"
#include "spine/detect_version.h"
#include "support/files.h"
#include "support/text.h"

namespace orvane {

namespace {

// Backslash is an ordinary file-name character on POSIX systems; only
// Windows paths use it as a separator.
bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::string ToSlash(std::string_view path) {
  std::string out(path);
#ifdef _WIN32
  std::replace(out.begin(), out.end(), '\\', '/');
#endif
  return out;
}

bool IsUnescaped(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Atlases are small text files; this much is plenty and bounds what a huge
// or endless file can cost a scan.
constexpr size_t kMaxAtlasBytes = size_t{16} << 20;

// Reads an atlas (regular files only, at most kMaxAtlasBytes). ok is false
// when it could not be opened or read.
struct WholeFile {
  std::string data;
  bool ok = false;
};

WholeFile ReadWhole(const std::string& path) {
  WholeFile f;
  Result<std::string> read = ReadRegularFile(path, kMaxAtlasBytes);
  if (!read.ok()) return f;
  f.data = std::move(*read);
  f.ok = true;
  return f;
}

// A line this long (without its line feed) ends the page scan; the names
// found before it are kept.
constexpr size_t kMaxAtlasLine = 65536;

FileInfo MakeFileInfo(std::string name, const std::string& path) {
  FileInfo f;
  f.name = std::move(name);
  f.path = path;
  f.url = AssetURL(path);
  return f;
}

bool IsSkeletonExtension(const std::string& lowerExt) { return lowerExt == ".json" || lowerExt == ".skel"; }

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// Whether the start of a JSON text holds a "skeleton" object with a "spine"
// entry, the head every Spine JSON export writes. Other JSON kept beside an
// export (package.json, settings) is no asset.
bool JsonHoldsSkeleton(std::string_view s) {
  for (size_t at = s.find("\"skeleton\""); at != std::string_view::npos; at = s.find("\"skeleton\"", at + 1)) {
    size_t i = SkipBlanks(s, at + 10);
    if (i >= s.size() || s[i] != ':') continue;
    i = SkipBlanks(s, i + 1);
    if (i >= s.size() || s[i] != '{') continue;
    int depth = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '{') ++depth;
      else if (c == '}' && --depth == 0) break;
      else if (c == '"') {
        const size_t end = s.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        if (depth == 1 && s.substr(i, end - i + 1) == "\"spine\"") {
          const size_t colon = SkipBlanks(s, end + 1);
          if (colon < s.size() && s[colon] == ':') return true;
        }
        i = end;
      }
    }
  }
  return false;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string PathExtension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (IsSeparator(c)) break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

std::string PathBase(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string PathDir(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  if (i == 0) return ".";
  return CleanPath(ToSlash(path.substr(0, i)));
}

std::string JoinClean(std::string_view dir, std::string_view name) {
  if (dir.empty()) return CleanPath(ToSlash(name));
  std::string joined(dir);
  joined += '/';
  joined += name;
  return CleanPath(ToSlash(joined));
}

std::string AssetURL(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string slashed = ToSlash(path);
  std::string out(kAssetPrefix);
  out.reserve(out.size() + slashed.size() * 3);
  for (char ch : slashed) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnescaped(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::vector<std::string> PageNamesInAtlasText(std::string_view content) {
  std::vector<std::string> pages;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    if (line.size() >= kMaxAtlasLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (EndsWith(AsciiLower(line.substr(line.size() >= 4 ? line.size() - 4 : 0)), ".png"))
      pages.emplace_back(line);
    pos = next;
  }
  return pages;
}

bool AtlasTextDeclaresPMA(std::string_view content) {
  for (std::string_view flag : {"pma: true", "premultiplyAlpha: true", "premultiplyAlpha:true", "pma:true"})
    if (content.find(flag) != std::string_view::npos) return true;
  return false;
}

std::vector<std::string> parsePngsFromAtlas(const std::string& atlasPath) {
  return PageNamesInAtlasText(ReadWhole(atlasPath).data);
}

bool checkPMAInAtlas(const std::string& atlasPath) {
  WholeFile f = ReadWhole(atlasPath);
  return f.ok && AtlasTextDeclaresPMA(f.data);
}

std::vector<SpineMetadata> GroupFilesIntoAssets(const std::vector<std::string>& paths) {
  // Base name -> path; a later file of the same name replaces an earlier one.
  std::unordered_map<std::string, const std::string*> index;
  // Cleaned full path -> path, for pages named with sub-folders.
  std::unordered_map<std::string, const std::string*> byPath;
  std::vector<const std::string*> skeletons;
  std::vector<const std::string*> atlases;
  index.reserve(paths.size());
  for (const std::string& p : paths) {
    index[PathBase(p)] = &p;
    byPath[JoinClean("", p)] = &p;
    std::string ext = AsciiLower(PathExtension(p));
    if (IsSkeletonExtension(ext)) skeletons.push_back(&p);
    else if (ext == ".atlas") atlases.push_back(&p);
  }

  std::vector<SpineMetadata> out;
  out.reserve(skeletons.size());
  for (const std::string* skel : skeletons) {
    SpineMetadata m;
    m.hasSkel = true;
    const std::string ext = PathExtension(*skel);
    const std::string base = PathBase(*skel);
    m.id = EndsWith(base, ext) ? base.substr(0, base.size() - ext.size()) : base;

    // One read serves both the content sniff (first byte) and the version.
    auto sample = ReadVersionSample(*skel);
    const char first = sample.ok() && !sample->empty() ? (*sample)[0] : '\0';
    const bool jsonText = first == '{' || (sample.ok() && AsciiLower(ext) == ".json");
    if (jsonText && !JsonHoldsSkeleton(*sample)) continue;
    m.isBinary = ext == ".skel" && first != '{';
    if (first == '{') {
      std::cout << ("INFO [" + base + "]: Detected JSON content in file with " + ext +
                    " extension. Forcing JSON loader.\n");
    }
    m.skelFile = MakeFileInfo(base, *skel);

    const std::string* atlas = nullptr;
    if (auto it = index.find(m.id + ".atlas"); it != index.end()) atlas = it->second;
    else if (!atlases.empty()) atlas = atlases.front();

    if (atlas) {
      m.atlasFile = MakeFileInfo(PathBase(*atlas), *atlas);
      m.hasAtlas = true;
      // One read for both questions asked of the atlas.
      WholeFile text = ReadWhole(*atlas);
      m.defaultPMA = text.ok && AtlasTextDeclaresPMA(text.data);
      const std::string atlasDir = PathDir(*atlas);
      for (std::string& page : PageNamesInAtlasText(text.data)) {
        if (page.find('/') == std::string::npos) {
          if (auto it = index.find(page); it != index.end()) m.pngFiles.push_back(MakeFileInfo(page, *it->second));
          else m.missingPng.push_back(std::move(page));
          continue;
        }
        // A page in a sub-folder ("images/a.png") is where the viewer will
        // look for it: beside the atlas. The callers list one folder's files,
        // so the disk answers for those below it. A name that leaves the
        // atlas's folder is never looked up.
        const std::string candidate = JoinClean(atlasDir, page);
        const bool inside = atlasDir == "." ? !StartsWith(candidate, "../") && candidate != ".." && candidate[0] != '/'
                                            : StartsWith(candidate, atlasDir == "/" ? "/" : atlasDir + "/");
        if (inside && page[0] != '/' && (byPath.count(candidate) || IsRegularFile(candidate)))
          m.pngFiles.push_back(MakeFileInfo(page, byPath.count(candidate) ? *byPath[candidate] : candidate));
        else
          m.missingPng.push_back(std::move(page));
      }
    }

    m.version = sample.ok() ? DetectVersionInSample(*sample) : std::string();
    out.push_back(std::move(m));
  }
  return out;
}

bool ReadFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool complete = true;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      complete = errno == 0;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = std::string(name);
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
      entry.isFolder = S_ISDIR(st.st_mode);
    } else {
      entry.isFolder = e->d_type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  // std::string compares bytes as unsigned: upper case sorts before lower case.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return complete;
}

bool IsSkeletonFile(std::string_view path) { return IsSkeletonExtension(AsciiLower(PathExtension(path))); }

void WalkFolderTree(const std::string& root,
                    const std::function<bool(const std::string& dir, const std::vector<FolderEntry>& entries)>& visit) {
  std::vector<std::string> pending{root};
  std::vector<FolderEntry> entries;
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    ReadFolderEntries(dir, entries);
    if (!visit(dir, entries)) return;
    for (const FolderEntry& e : entries)
      if (e.isFolder) pending.push_back(JoinClean(dir, e.name));
  }
}

std::vector<std::string> ListFolderFiles(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (!ReadFolderEntries(folder, entries)) return {};
  std::vector<std::string> files;
  files.reserve(entries.size());
  for (const FolderEntry& e : entries)
    if (!e.isFolder) files.push_back(JoinClean(folder, e.name));
  return files;
}

}  // namespace orvane
