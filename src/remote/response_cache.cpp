/*
 * Keeps HTTP answers on disk so that a later request for the same URL can be conditional. Save
 * packs URL, validators and body into one CBOR file, Load reads and checks it, and AddConditions
 * turns the result into request headers. An empty folder name switches both Load and Save off.
 * Failures are not reported: Load treats them as nothing stored.
 */
#include "remote/response_cache.h"

#include "remote/config_manager.h"
#include "support/files.h"
#include "support/json.h"
#include "support/paths.h"

namespace orvane {

namespace {
// Well above any stored answer (a remote answer stops at 64 MiB); a FIFO or
// an endless file in the cache is not read.
constexpr size_t kMaxStoredResponseBytes = 256u << 20;
}  // namespace

// The digest gives a URL of any length a file name of fixed length without slashes.
std::string ResponseCache::FileFor(const std::string& url) const { return JoinPath(folder_, Md5Hex(url) + ".bin"); }

std::optional<StoredResponse> ResponseCache::Load(const std::string& url) const {
  if (folder_.empty()) return std::nullopt;
  Result<std::string> bytes = ReadWholeRegularFile(FileFor(url), kMaxStoredResponseBytes);
  if (!bytes.ok()) return std::nullopt;
  // With exceptions switched off, damaged bytes give a discarded value, which the object check
  // below rejects.
  Json doc = Json::from_cbor(bytes->begin(), bytes->end(), true, false);
  if (!doc.is_object()) return std::nullopt;
  StoredResponse s;
  // value() covers a missing key but still throws when a key holds another type, such as a number
  // under "etag".
  try {
    s.url = doc.value("url", "");
    s.etag = doc.value("etag", "");
    s.lastModified = doc.value("lastModified", "");
    s.body = doc.value("body", "");
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  // Two URLs sharing a digest must not share an answer.
  if (s.url != url || (s.etag.empty() && s.lastModified.empty())) return std::nullopt;
  return s;
}

void ResponseCache::Save(const std::string& url, const HttpReply& reply) const {
  // Any other status leaves an earlier file untouched, so a 304 does not replace the stored body.
  if (folder_.empty() || reply.status != 200) return;
  auto header = [&reply](const char* name) {
    auto it = reply.headers.find(name);
    return it == reply.headers.end() ? std::string() : it->second;
  };
  Json doc = {{"url", url}, {"etag", header("etag")}, {"lastModified", header("last-modified")}, {"body", reply.body}};
  // Without a validator no condition could be sent, and Load would reject the entry anyway.
  if (doc["etag"].get_ref<const std::string&>().empty() && doc["lastModified"].get_ref<const std::string&>().empty())
    return;
  if (!MakeFolderAll(folder_, 0755).ok()) return;
  std::vector<uint8_t> bytes = Json::to_cbor(doc);
  (void)WriteWholeFile(FileFor(url), std::string(bytes.begin(), bytes.end()), 0644);
}

void ResponseCache::AddConditions(const StoredResponse& stored, HttpHeaders& headers) {
  // At most one condition is sent, with the ETag first, because servers ignore If-Modified-Since
  // when If-None-Match is present.
  if (!stored.etag.empty()) headers.emplace_back("If-None-Match", stored.etag);
  else if (!stored.lastModified.empty()) headers.emplace_back("If-Modified-Since", stored.lastModified);
}

}  // namespace orvane
