#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "router/span_stream.h"
#include "shell/gtk/desktop_protocol.h"

namespace orvane {

namespace {

// "text/html; charset=utf-8" -> "text/html".
std::string MimeOnly(const std::string& contentType) {
  std::string mime = contentType.substr(0, contentType.find(';'));
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  return mime;
}

void FinishRequest(WebKitURISchemeRequest* request, const HttpResponse& out) {
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (out.file) {
    // Asset files stream from the open file; the page's files are in memory already.
    stream = NewSpanStream(out.file);
    length = static_cast<gint64>(out.file->length());
  } else {
    GBytes* bytes = g_bytes_new(out.body.data(), out.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(out.body.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(out.status), nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string type;
  for (const auto& [key, value] : out.headers) {
    if (g_ascii_strcasecmp(key.c_str(), "Content-Type") == 0) type = value;
    soup_message_headers_append(headers, key.c_str(), value.c_str());
  }
  // Same default as the browser shell for a body the route gave no type.
  if (type.empty() && length > 0) type = "application/octet-stream";
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, MimeOnly(type).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

struct Answer {
  WebKitURISchemeRequest* request;
  HttpResponse out;
};

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* router = static_cast<const Router*>(data);
  HttpRequest req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method && *method ? method : "GET";
  req.path = desktop::EscapedPath(webkit_uri_scheme_request_get_uri(request));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    for (std::string_view name : kAssetRequestHeaders) {
      const char* value = soup_message_headers_get_one(headers, std::string(name).c_str());
      if (value) req.headers[std::string(name)] = value;
    }
  }
  // Export frames are the only bodies the router reads.
  GInputStream* body = nullptr;
  if (req.method == "POST" && req.path.compare(0, kExportFramePrefix.size(), kExportFramePrefix) == 0)
    body = webkit_uri_scheme_request_get_http_body(request);
  g_object_ref(request);
  // Opening a file can still wait on a slow disk: keep it off the main
  // thread; the body itself streams on GIO's workers.
  std::thread([request, req, router, body]() mutable {
    auto* answer = new Answer{request, {}};
    bool tooLarge = false;
    if (body) {
      // Read to its end, but never past the largest frame.
      std::string bytes;
      char piece[1 << 16];
      gssize n = 0;
      while (bytes.size() <= kMaxExportFrameBytes &&
             (n = g_input_stream_read(body, piece, sizeof piece, nullptr, nullptr)) > 0)
        bytes.append(piece, static_cast<size_t>(n));
      g_object_unref(body);
      tooLarge = bytes.size() > kMaxExportFrameBytes;
      req.body = std::move(bytes);
    }
    if (tooLarge) {
      // Part of a frame is no frame: it never reaches the encoder.
      answer->out.status = 413;
      answer->out.headers["Content-Type"] = "application/json";
      answer->out.body = "{\"error\":\"" + FrameTooLargeText() + "\"}";
    } else if (router) {
      answer->out = router->Handle(req);
    } else {
      answer->out.status = 404;
    }
    g_idle_add(
        [](gpointer p) -> gboolean {
          auto* a = static_cast<Answer*>(p);
          FinishRequest(a->request, a->out);
          g_object_unref(a->request);
          delete a;
          return G_SOURCE_REMOVE;
        },
        answer);
  }).detach();
}

}  // namespace

void RegisterPageScheme(WebKitWebContext* context, const Router* router) {
  webkit_web_context_register_uri_scheme(context, desktop::kScheme, OnSchemeRequest,
                                         const_cast<Router*>(router), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, desktop::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, desktop::kScheme);
}

}  // namespace orvane
