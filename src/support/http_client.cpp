/*
 * Performs HTTP GETs through libcurl, either collecting the answer or streaming it. Each request
 * builds a Transfer holding the handle and common options, then attaches a pair of callbacks and a
 * state object on the stack before curl_easy_perform runs them on the calling thread. Get uses
 * CollectBody and CollectHeader to fill an HttpReply. GetStream uses StreamBody and StreamHeader,
 * which share a StreamState so that the response is announced once, ahead of its data. A callback
 * that aborts sets a flag, which is checked before curl's own result code.
 */
#include "support/http_client.h"
#include "support/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace orvane {

namespace {

// The once_flag is shared by the whole process, so clients constructed on several threads at once
// initialise libcurl a single time.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// One transfer handle with its header list and error buffer, freed together.
class Transfer {
 public:
  Transfer(const std::string& url, const HttpHeaders& headers, std::chrono::milliseconds timeout,
           const std::string& userAgent, HttpRedirects redirects)
      : handle_(curl_easy_init()) {
    // Emptied first, since Failure takes a non-empty buffer as curl's detailed message.
    errbuf_[0] = '\0';
    // Leaves the object without a handle; callers must test handle() before setting options or
    // performing.
    if (!handle_) return;
    for (const auto& [name, value] : headers)
      list_ = curl_slist_append(list_, (name + ": " + value).c_str());
    curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS time-outs
    // Covers the request from start to end; libcurl reads 0 as no time limit.
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, redirects == HttpRedirects::Follow ? 1L : 0L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent.c_str());
    // curl does not copy the list, so it must stay alive through the transfer and is freed in the
    // destructor.
    if (list_) curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list_);
  }
  ~Transfer() {
    if (list_) curl_slist_free_all(list_);
    if (handle_) curl_easy_cleanup(handle_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* handle() const { return handle_; }

  long Status() const {
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // Folds a failed query and curl's own negative "unknown" into -1; 0 remains a real, announced
  // length.
  int64_t ContentLength() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length < 0 ? -1 : static_cast<int64_t>(length);
  }

  // Prefers the buffer's specific text and falls back to the general description of the code when
  // curl wrote none.
  Error Failure(const std::string& url, CURLcode code) const {
    std::string detail = errbuf_[0] ? errbuf_ : curl_easy_strerror(code);
    return Error("GET " + url + ": " + detail);
  }

 private:
  CURL* handle_;
  curl_slist* list_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];
};

// Borrows the caller's string; overLimit lets Get tell its own abort from other transfer errors.
struct BodyState {
  std::string* body;
  size_t limit;
  bool overLimit = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<BodyState*>(user);
  const size_t n = size * count;
  // Checked before appending, so the string never exceeds the limit. With a limit of 10 and 8
  // bytes held, a piece of 2 is accepted and a piece of 3 ends the transfer.
  if (state->body->size() + n > state->limit) {
    state->overLimit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  state->body->append(data, n);
  return n;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  std::string_view line(data, size * count);
  // A status line starts the headers of a new response (after a redirect).
  if (line.rfind("HTTP/", 0) == 0) {
    // Drops what an earlier response sent, so headers of a redirect do not mix with those of the
    // answer that follows.
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    (*headers)[AsciiLower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  return size * count;
}

// Both streaming callbacks receive this one object. It only points at the handler and the
// transfer, which must outlive the perform call.
struct StreamState {
  const HttpStreamHandler* handler;
  const Transfer* transfer;
  bool responded = false;
  bool stopped = false;
  // Header bookkeeping to know when the final response's headers are in:
  // interim (1xx) answers and followed redirects do not count.
  long lineStatus = 0;
  bool hasLocation = false;
  bool finalHeaders = false;

  // Reached from the first body piece and again after the transfer; responded makes the second
  // call do nothing.
  void Announce() {
    if (responded) return;
    responded = true;
    if (handler->onResponse) handler->onResponse(transfer->Status(), transfer->ContentLength());
  }
};

size_t StreamHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<StreamState*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    auto space = line.find(' ');
    // Takes the three characters after the first space: "HTTP/1.1 200 OK" gives 200, and a line
    // without a space gives 0.
    state->lineStatus = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    // Each response starts afresh, otherwise a redirect's Location would still count against the
    // answer after it.
    state->hasLocation = false;
  } else if (AsciiLower(Trim(line.substr(0, line.find(':')))) == "location") {
    state->hasLocation = true;
  } else if (Trim(line).empty()) {
    // The blank line closes a header block, so the block is judged here. A 100 is interim and a
    // 301 with Location is a redirect, while a 200, or a 304 without Location, is final.
    bool interim = state->lineStatus >= 100 && state->lineStatus < 200;
    bool redirected = state->lineStatus >= 300 && state->lineStatus < 400 && state->hasLocation;
    if (!interim && !redirected) state->finalHeaders = true;
  }
  return size * count;
}

size_t StreamBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<StreamState*>(user);
  size_t n = size * count;
  // Comes before onData so the receiver knows status and length when the first piece arrives.
  state->Announce();
  if (state->handler->onData && !state->handler->onData(std::string_view(data, n))) {
    state->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds timeout, std::string userAgent, HttpRedirects redirects,
                       size_t maxBodyBytes)
    : timeout_(timeout), userAgent_(std::move(userAgent)), redirects_(redirects), maxBody_(maxBodyBytes) {
  // Runs before any request can create a handle, since every request needs a constructed client.
  GlobalInitOnce();
}

Result<HttpReply> HttpClient::Get(const std::string& url, const HttpHeaders& headers) const {
  Transfer t(url, headers, timeout_, userAgent_, redirects_);
  if (!t.handle()) return Error("GET " + url + ": cannot create a transfer");
  HttpReply reply;
  BodyState body{&reply.body, maxBody_};
  curl_easy_setopt(t.handle(), CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(t.handle(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(t.handle(), CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(t.handle(), CURLOPT_HEADERDATA, &reply.headers);
  CURLcode code = curl_easy_perform(t.handle());
  // Tested before code, because the aborted write also makes curl fail and its message would hide
  // the real reason.
  if (body.overLimit) return Error("GET " + url + ": the answer is larger than " + LimitWords(maxBody_));
  if (code != CURLE_OK) return t.Failure(url, code);
  reply.status = t.Status();
  return reply;
}

Result<long> HttpClient::GetStream(const std::string& url, const HttpStreamHandler& handler,
                                   const HttpHeaders& headers) const {
  Transfer t(url, headers, timeout_, userAgent_, redirects_);
  if (!t.handle()) return Error("GET " + url + ": cannot create a transfer");
  StreamState state{&handler, &t};
  curl_easy_setopt(t.handle(), CURLOPT_WRITEFUNCTION, StreamBody);
  curl_easy_setopt(t.handle(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(t.handle(), CURLOPT_HEADERFUNCTION, StreamHeader);
  curl_easy_setopt(t.handle(), CURLOPT_HEADERDATA, &state);
  CURLcode code = curl_easy_perform(t.handle());
  // Complete headers mean a response arrived, even if its body broke off.
  if (state.finalHeaders) state.Announce();
  // As in Get, the deliberate stop is reported ahead of the curl error it causes.
  if (state.stopped) return Error("GET " + url + ": transfer stopped by the receiver");
  if (code != CURLE_OK) return t.Failure(url, code);
  return t.Status();
}

}  // namespace orvane
