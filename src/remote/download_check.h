// What a downloaded file must look like before the cache keeps it: a server
// that answers 200 with an error page, or a transfer cut short without a
// declared length, must not leave a file that passes for complete.
#pragma once

#include <string>

#include "support/result.h"

namespace orvane {

// Checks the downloaded file at path, named name in its asset. By extension
// (any letter case): .png starts with the PNG signature; .json is JSON and a
// Spine skeleton (charinfo metadata files only need to be JSON); .skel is a
// JSON skeleton or a binary one whose version can be found; .atlas is text
// naming at least one page image. lengthChecked tells whether the body's
// length was declared and matched; without it a .png must also end with its
// end-of-image chunk. Other extensions are not checked. The error names the
// file and what is wrong with it.
Status CheckDownloadedFile(const std::string& path, const std::string& name, bool lengthChecked);

// The URL path of a name: every "/"-separated segment percent-encoded (all
// bytes but unreserved characters and sub-delimiters), the slashes kept.
std::string EncodeUrlPath(const std::string& path);

}  // namespace orvane
