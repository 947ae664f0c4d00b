/*
 * File helpers over POSIX calls that report failures as errors naming the operation and the path.
 * Whole-file writes go through a writer that fills a temporary file beside the target and renames
 * it into place, so a reader sees the old contents or the new, not a half-written mix. The order
 * is open, write, commit; a writer destroyed before a successful commit removes its temporary
 * file. Locks are held by an open descriptor and end when it is closed.
 */
#include "support/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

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
      // Lowers only the first letter, so "No space left on device" fits after the path like the
      // fixed texts above.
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

// Recognises the error by the text Reason gives ENOENT, so both must keep using the same constant.
bool IsNotExist(const Error& error) { return error.Is(kFileDoesNotExist); }

// True only for ENOENT; a path that cannot be examined, say for lack of permission, does not count
// as missing.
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
  // The search starts before trailing slashes, so "a/b/" yields the parent "a" and not "a/b"
  // again.
  std::string::size_type slash = path.rfind('/', end - 1);
  if (slash != std::string::npos && slash > 0) {
    std::string parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    if (Status st2 = MakeFolderAll(parent, mode); !st2.ok()) return st2;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    // Saved first, because the stat inside IsFolder may overwrite errno.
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

// Returns at most maxBytes: a longer file is cut there without an error, so a caller who must tell
// the difference has to ask for one byte more than it accepts.
Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return PathError("open", path, errno);
  struct stat st {};
  // Checks the opened descriptor, not the path, so the file examined is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return PathError("stat", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::Wrap("read " + path, Error("not a regular file"));
  }
  std::string data;
  const size_t expected = static_cast<size_t>(st.st_size);
  // The size is only a hint for the reservation; the loop below reads until the end of the file or
  // the limit.
  data.reserve(expected < maxBytes ? expected : maxBytes);
  char buf[65536];
  while (data.size() < maxBytes) {
    size_t want = maxBytes - data.size();
    ssize_t n = ::read(fd, buf, want < sizeof buf ? want : sizeof buf);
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

namespace {

// The file a write of path really replaces: the end of a chain of links, so
// that a linked settings file stays a link to the new contents.
std::string WriteTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  // A link whose end does not exist cannot be resolved; the path itself is then the target, and
  // the rename replaces the link.
  return real ? std::string(real.get()) : path;
}

}  // namespace

Result<ReplacingWriter> ReplacingWriter::Open(const std::string& target, mode_t mode, const std::string& suffix) {
  const std::string real = WriteTarget(target);
  auto slash = real.rfind('/');
  // The temporary file shares the real target's folder, since rename cannot move a file across
  // file systems.
  const std::string dir = slash == std::string::npos ? "" : real.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  // The process id separates running processes and the counter separates writers within one, so
  // simultaneous writes to one target get different names.
  const std::string unique = "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + suffix;
  // A temporary name must fit wherever the target's name fits: a long name
  // lends it only as much of itself as leaves room for the unique part.
  std::string stem = base;
  if (1 + stem.size() + unique.size() > kMaxNameBytes) {
    stem.resize(kMaxNameBytes > 1 + unique.size() ? kMaxNameBytes - 1 - unique.size() : 0);
    // Not in the middle of a UTF-8 sequence.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    // The loop stops at a lead byte, which must go too. A character that ended exactly at the cut
    // is also lost, which is harmless in a temporary name.
    if (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0xC0) stem.pop_back();
  }
  std::string temp = dir + "." + stem + unique;
  // O_EXCL makes the open fail if the name exists, rather than write into another file.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return PathError("open", temp, errno);
  return ReplacingWriter(real, std::move(temp), fd);
}

ReplacingWriter::ReplacingWriter(ReplacingWriter&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(other.fd_), written_(other.written_),
      done_(other.done_) {
  // The source gives up both the descriptor and the duty to delete, or its destructor would remove
  // the file the new writer is filling.
  other.fd_ = -1;
  other.done_ = true;
}

ReplacingWriter::~ReplacingWriter() { Discard(); }

Status ReplacingWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return Error::Wrap("write " + temp_, Error("file is closed"));
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", temp_, errno);
    }
    done += static_cast<size_t>(n);
  }
  // Counted only once the whole piece is written; a failed call adds nothing.
  written_ += bytes.size();
  return Ok();
}

// Closes the descriptor even when the sync fails. A later call finds it closed and answers
// success, and Write then refuses more bytes.
Status ReplacingWriter::Finish() {
  if (fd_ < 0) return Ok();
  // The data must be on the disk before the name points at it, or a crash
  // right after the rename could leave an empty file under the old name.
  int synced = ::fsync(fd_);
  int err = errno;
  int closed = ::close(fd_);
  // The first failure is the one reported: the close error counts only if the sync went well.
  if (closed != 0 && synced == 0) err = errno;
  fd_ = -1;
  if (synced != 0) return PathError("sync", temp_, err);
  if (closed != 0) return PathError("close", temp_, err);
  return Ok();
}

Status ReplacingWriter::Commit() {
  if (done_) return Error::Wrap("rename " + temp_, Error("already committed or discarded"));
  if (Status st = Finish(); !st.ok()) return st;
  // On failure done_ stays false, so Discard still deletes the temporary file.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return PathError("rename", temp_, errno);
  done_ = true;
  // Make the rename itself durable; a folder that cannot be synced is no error.
  auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

// May be called repeatedly; after a commit done_ is set, so nothing is deleted.
void ReplacingWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!done_) ::unlink(temp_.c_str());
  done_ = true;
}

Status WriteWholeFile(const std::string& path, const std::string& data, mode_t mode) {
  auto writer = ReplacingWriter::Open(path, mode);
  if (!writer.ok()) return writer.error();
  // Returning early destroys the writer, which deletes the temporary file and leaves the old
  // target untouched.
  if (Status st = writer->Write(data); !st.ok()) return st;
  return writer->Commit();
}

std::string LockFileFor(const std::string& path) { return path + ".lock"; }

Result<FileLock> FileLock::Acquire(const std::string& path, bool wait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A folder cannot be opened for writing, but flock also works on a read-only descriptor, so a
  // folder can be locked itself.
  if (fd < 0 && errno == EISDIR) fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  // Without wait, a lock held elsewhere makes flock fail at once, and that comes back as an error.
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return PathError("lock", path, err);
  }
  return FileLock(fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Releases the lock held so far before taking over the other one.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace orvane
