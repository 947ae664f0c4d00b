/*
 * Installs new bytes over an executable in steps that can be undone. WriteNewFile puts the
 * complete file on disk before the target is touched, then two moves swap the files through the
 * given FileMover, so a failure at either move can be provoked. Each failure path removes the new
 * file, and a failed second move also tries to bring the old file back.
 */
#include "update/executable_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace orvane {

namespace {

Error SystemError(const std::string& what, int err) { return Error(what + ": " + std::strerror(err)); }

Status WriteNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return SystemError("open " + path, errno);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from the count done so far.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return SystemError("write " + path, err);
    }
    done += static_cast<size_t>(n);
  }
  // The umask may have narrowed the mode given to open.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return SystemError("write " + path, err);
  }
  if (::close(fd) != 0) return SystemError("close " + path, errno);
  return Ok();
}

}  // namespace

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return SystemError("rename " + from + " " + to, errno);
  return Ok();
}

Status ReplaceExecutable(const std::string& target, std::string_view bytes, const FileMover& move) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return SystemError("stat " + target, errno);
  // Keeps the permission, set-id and sticky bits and drops the file type.
  mode_t mode = st.st_mode & 07777;

  std::filesystem::path t(target);
  std::string name = t.filename().string();
  // Of this process alone: another one replacing the same file writes its own.
  std::string newPath = (t.parent_path() / ("." + name + ".new." + std::to_string(::getpid()))).string();
  // Both helpers share the target's folder because rename cannot cross file systems. For
  // /opt/orvane and process 4242 they are /opt/.orvane.new.4242 and /opt/.orvane.old.
  std::string oldPath = (t.parent_path() / ("." + name + ".old")).string();

  if (Status s = WriteNewFile(newPath, bytes, mode); !s) {
    ::unlink(newPath.c_str());
    return s;
  }
  ::unlink(oldPath.c_str());  // a leftover of an earlier attempt

  if (Status s = move(target, oldPath); !s) {
    ::unlink(newPath.c_str());
    return s;
  }
  if (Status s = move(newPath, target); !s) {
    ::unlink(newPath.c_str());
    // The target's name is vacant at this point; if the way back fails too, the error carries both
    // reasons.
    if (Status back = move(oldPath, target); !back)
      return Error(s.error().message() + "; restoring " + target + " failed: " + back.error().message());
    return s;
  }
  // Unlinking a running executable is fine on POSIX systems; the process keeps its image.
  ::unlink(oldPath.c_str());
  return Ok();
}

std::string RunningExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace orvane
