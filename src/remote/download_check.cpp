/*
 * Checks a downloaded file by its content before it is kept, and builds the percent-encoded paths
 * used to ask for such files. CheckDownloadedFile picks a checker from the extension of name. The
 * PNG, skeleton and atlas checkers read the file back from path, while JSON text goes to the same
 * parser check that a text .skel ends in. A mismatch or an unreadable file comes back through
 * Refused, so the messages share one wording. Nothing here keeps state or changes the file.
 */
#include "remote/download_check.h"

#include <cstring>
#include <string_view>

#include "spine/detect_version.h"
#include "spine/group_assets.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"

namespace orvane {

namespace {

// The lengths are passed explicitly because kPngEnd starts with NUL bytes; measured as a C string
// it would have length 0.
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
// Length 0, "IEND", and the chunk's fixed CRC.
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
// Skeletons and atlases larger than this are not what a Spine export holds.
constexpr size_t kMaxCheckedText = size_t{256} << 20;

Error Refused(const std::string& name, const std::string& why) {
  return Error("downloaded file " + name + " " + why + "; it was not kept");
}

// Looks only at the first byte that is not blank, so "\n <html>" counts and an empty or all-blank
// text does not.
bool LooksLikeMarkup(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && text[i] == '<';
}

// A Spine JSON skeleton: an object with the "skeleton" header or bones.
bool IsJsonSkeleton(const Json& doc) {
  return doc.is_object() && (doc.contains("skeleton") || doc.contains("bones"));
}

Status CheckPng(const std::string& path, const std::string& name, bool lengthChecked) {
  auto data = ReadRegularFile(path, kMaxCheckedText);
  if (!data.ok()) return Refused(name, "could not be read back: " + data.error().message());
  std::string_view bytes(*data);
  if (bytes.substr(0, kPngSignature.size()) != kPngSignature)
    return Refused(name, LooksLikeMarkup(bytes) ? "is not a PNG image (it looks like a web page)" : "is not a PNG image");
  // The size test has to come first: a bare 8-byte signature would make bytes.size() - 12 wrap
  // around, and substr would throw. The smallest accepted file here is 8 + 12 = 20 bytes.
  if (!lengthChecked && (bytes.size() < kPngSignature.size() + kPngEnd.size() ||
                         bytes.substr(bytes.size() - kPngEnd.size()) != kPngEnd))
    return Refused(name, "is cut short (the PNG image has no end)");
  return Ok();
}

Status CheckJsonSkeleton(std::string_view text, const std::string& name, bool mayBeMetadata) {
  // With exceptions switched off, a parse error yields a discarded value, which the next test
  // turns into a refusal.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded())
    return Refused(name, LooksLikeMarkup(text) ? "is not a Spine skeleton (it looks like a web page)"
                                               : "is not valid JSON (cut short or damaged)");
  if (!mayBeMetadata && !IsJsonSkeleton(doc)) return Refused(name, "is not a Spine skeleton");
  return Ok();
}

// The sample decides the kind: a first non-blank '{' means JSON, which is then read in full and
// must parse; anything else has to yield a version from the sample alone.
Status CheckSkel(const std::string& path, const std::string& name) {
  auto sample = ReadVersionSample(path);
  if (!sample.ok()) return Refused(name, "could not be read back: " + sample.error().message());
  size_t first = sample->find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (*sample)[first] == '{') {
    auto text = ReadRegularFile(path, kMaxCheckedText);
    if (!text.ok()) return Refused(name, "could not be read back: " + text.error().message());
    return CheckJsonSkeleton(*text, name, false);
  }
  if (LooksLikeMarkup(*sample)) return Refused(name, "is not a Spine skeleton (it looks like a web page)");
  if (DetectVersionInSample(*sample) == kUnknownVersion) return Refused(name, "is not a Spine skeleton");
  return Ok();
}

Status CheckAtlas(const std::string& path, const std::string& name) {
  auto text = ReadRegularFile(path, kMaxCheckedText);
  if (!text.ok()) return Refused(name, "could not be read back: " + text.error().message());
  if (text->find('\0') != std::string::npos || LooksLikeMarkup(*text) || PageNamesInAtlasText(*text).empty())
    return Refused(name, "is not a Spine atlas");
  return Ok();
}

bool KeptInUrl(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its list, so a zero byte needs the extra test to be
  // encoded.
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr && c != '\0';
}

}  // namespace

Status CheckDownloadedFile(const std::string& path, const std::string& name, bool lengthChecked) {
  // The type comes from name, since path may be a temporary file whose own ending says nothing
  // about the content.
  const std::string ext = AsciiLower(PathExtension(name));
  if (ext == ".png") return CheckPng(path, name, lengthChecked);
  if (ext == ".skel") return CheckSkel(path, name);
  if (ext == ".atlas") return CheckAtlas(path, name);
  if (ext == ".json") {
    auto text = ReadRegularFile(path, kMaxCheckedText);
    if (!text.ok()) return Refused(name, "could not be read back: " + text.error().message());
    // Character metadata travels beside the skeletons under this name.
    const bool metadata = AsciiLower(PathBase(name)).find("charinfo") != std::string::npos;
    return CheckJsonSkeleton(*text, name, metadata);
  }
  return Ok();
}

std::string EncodeUrlPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '/' || KeptInUrl(c)) {
      out.push_back(ch);
    } else {
      // High four bits first, then the low four: a blank (0x20) becomes "%20". '%' itself is not
      // kept, so an already encoded "%20" would turn into "%2520".
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace orvane
