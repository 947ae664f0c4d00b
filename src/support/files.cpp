#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane {

namespace {

// Stable, lower-case reasons for the common cases; strerror for the rest.
std::string Reason(int err) {
  switch (err) {
    case ENOENT: return kFileDoesNotExist;
    case EACCES: return "permission denied";
    case EPERM: return "operation not permitted";
    case EEXIST: return "file already exists";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    default: {
      std::string text = std::strerror(err);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

Error PathError(const std::string& op, const std::string& path, int err) {
  return Error::Wrap(op + " " + path, Error(Reason(err)));
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsNotExist(const Error& error) { return error.Is(kFileDoesNotExist); }

bool PathDoesNotExist(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Status MakeFolderAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  // Parents first, then this folder.
  std::string::size_type end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::string::size_type slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (Status st2 = MakeFolderAll(parent, mode); !st2.ok()) return st2;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // Someone else may have made it meanwhile.
    if (IsFolder(path)) return Ok();
    return PathError("mkdir", path, err);
  }
  return Ok();
}

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return PathError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status WriteWholeFile(const std::string& path, const std::string& data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return PathError("open", path, errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return PathError("write", path, err);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return PathError("close", path, errno);
  return Ok();
}

}  // namespace orvane
