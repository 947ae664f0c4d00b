// Whole-file reads and writes and folder creation, with errors as values whose
// texts name the operation and the path ("open /x/settings.json: file does not
// exist"). A missing entry always carries the cause kFileDoesNotExist, so
// callers can tell it apart with IsNotExist.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/result.h"

namespace orvane {

inline constexpr const char* kFileDoesNotExist = "file does not exist";

// True when the error, or one of its causes, says the entry does not exist.
bool IsNotExist(const Error& error);

// True only when the file system answers that nothing exists at path; any
// other answer (it exists, or the test failed for another reason) is false.
bool PathDoesNotExist(const std::string& path);

// Creates path and its missing parents with the given mode; a folder that
// already exists is no error.
Status MakeFolderAll(const std::string& path, mode_t mode = 0755);

Result<std::string> ReadWholeFile(const std::string& path);

// Replaces the file's contents, creating it with mode when it is new.
Status WriteWholeFile(const std::string& path, const std::string& data, mode_t mode = 0644);

}  // namespace orvane
