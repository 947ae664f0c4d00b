// Whole-file reads and writes, folder creation and the advisory lock that
// serialises read-modify-write of shared files, with errors as values whose
// texts name the operation and the path ("open /x/settings.json: file does not
// exist"). A missing entry always carries the cause kFileDoesNotExist, so
// callers can tell it apart with IsNotExist.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace orvane {

inline constexpr const char* kFileDoesNotExist = "file does not exist";

// The longest file name (one path element) the file systems we write take.
inline constexpr size_t kMaxNameBytes = 255;

// True when the error, or one of its causes, says the entry does not exist.
bool IsNotExist(const Error& error);

// True only when the file system answers that nothing exists at path; any
// other answer (it exists, or the test failed for another reason) is false.
bool PathDoesNotExist(const std::string& path);

// Creates path and its missing parents with the given mode; a folder that
// already exists is no error.
Status MakeFolderAll(const std::string& path, mode_t mode = 0755);

Result<std::string> ReadWholeFile(const std::string& path);

// Reads at most maxBytes of a regular file. The file is opened without
// blocking and its type checked before any read, so a FIFO, a device or a
// socket is refused ("read /x/f.atlas: not a regular file") instead of
// hanging or never ending.
Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes);

// Writes a file's new contents beside it and, at Commit, puts them in its
// place: flushed to the disk, then renamed over the target, so readers see
// the old contents or the new, never a mix, and a failed write (a full disk,
// say) leaves the old file whole. Every writer gets a temporary name of its
// own (".<name>.<pid>.<n><suffix>" in the target's folder). Destroyed without
// a commit, it removes the temporary file.
class ReplacingWriter {
 public:
  // A target that is a symbolic link is written through it. The new file
  // gets mode (less the umask).
  static Result<ReplacingWriter> Open(const std::string& target, mode_t mode = 0644,
                                      const std::string& suffix = ".tmp");

  ReplacingWriter(ReplacingWriter&& other) noexcept;
  ReplacingWriter& operator=(ReplacingWriter&&) = delete;
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter();

  Status Write(std::string_view bytes);
  // Flushes and closes the temporary file, which may then be read back
  // (tempPath) before Commit.
  Status Finish();
  // Finishes when still open, then renames over the target.
  Status Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

  const std::string& tempPath() const { return temp_; }
  uint64_t written() const { return written_; }

 private:
  ReplacingWriter(std::string target, std::string temp, int fd) : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool done_ = false;  // committed or discarded
};

// Replaces the file's contents as one step through a ReplacingWriter.
Status WriteWholeFile(const std::string& path, const std::string& data, mode_t mode = 0644);

// An exclusive advisory lock (flock) on a lock file, held until destroyed.
// It excludes other processes and other threads alike, since each Acquire
// opens the file anew.
class FileLock {
 public:
  // Waits for the lock on path, creating the lock file when missing. A path
  // naming a folder locks the folder itself. Without `wait`, a lock held
  // elsewhere is an error at once.
  static Result<FileLock> Acquire(const std::string& path, bool wait = true);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The lock file that guards read-modify-write of path: path + ".lock".
std::string LockFileFor(const std::string& path);

}  // namespace orvane
