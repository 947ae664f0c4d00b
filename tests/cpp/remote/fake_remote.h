// A loopback stand-in for the outside services of remote sources: the GitHub
// REST API under /api, raw content under /raw, the web pages under /web, the
// CDN under /cdn, and any other path (manifests, metadata). Answers are set
// per path; every request is recorded.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/service_hosts.h"

namespace orvane::testing {

struct SeenRequest {
  std::string path;   // without the query
  std::string query;  // "recursive=1"
  std::string userAgent;
  std::string accept;
  std::string authorization;
  std::string ifNoneMatch;
};

struct Answer {
  int status = 200;
  std::string body;
  size_t cutAfter = std::string::npos;  // close the connection after this many body bytes
  // Send the body without a length (chunked), ending it cleanly after
  // cutAfter bytes: a cut the client cannot see.
  bool noLength = false;
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // sent with the answer
  // With an ETag the answer is 304 to a request whose If-None-Match holds it.
  std::string etag;
};

class FakeRemote {
 public:
  FakeRemote() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~FakeRemote() {
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  ServiceHosts hosts() const {
    ServiceHosts h;
    h.githubApi = origin() + "/api";
    h.githubRaw = origin() + "/raw";
    h.githubWeb = origin() + "/web";
    h.cdn = origin() + "/cdn";
    return h;
  }

  void Set(const std::string& path, int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = Answer{status, std::move(body)};
  }
  void Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = std::move(answer);
    queued_.erase(path);
  }
  // Answers given in turn, one per request; the last one stays.
  void SetSequence(const std::string& path, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = answers.back();
    answers.pop_back();
    queued_[path] = std::move(answers);
  }
  // Serves a file's bytes at path.
  void SetFile(const std::string& path, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    Set(path, 200, ss.str());
  }

  std::vector<SeenRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (auto& r : requests()) out.push_back(r.path);
    return out;
  }
  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.clear();
  }

 private:
  void Serve(const httplib::Request& req, httplib::Response& res) {
    Answer a{404, "Not Found"};
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::string query;
      for (auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      seen_.push_back({req.path, query, req.get_header_value("User-Agent"), req.get_header_value("Accept"),
                       req.get_header_value("Authorization"), req.get_header_value("If-None-Match")});
      if (auto q = queued_.find(req.path); q != queued_.end() && !q->second.empty()) {
        a = q->second.front();
        q->second.erase(q->second.begin());
      } else if (auto it = answers_.find(req.path); it != answers_.end()) {
        a = it->second;
      }
    }
    for (auto& [name, value] : a.headers) res.set_header(name, value);
    if (!a.etag.empty()) {
      res.set_header("ETag", a.etag);
      if (req.get_header_value("If-None-Match") == a.etag) {
        res.status = 304;
        return;
      }
    }
    res.status = a.status;
    if (a.noLength) {
      auto body = std::make_shared<std::string>(a.body.substr(0, a.cutAfter));
      res.set_chunked_content_provider(a.contentType, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) sink.write(body->data() + offset, std::min<size_t>(4096, body->size() - offset));
        else sink.done();
        return true;
      });
      return;
    }
    if (a.cutAfter == std::string::npos) {
      res.set_content(a.body, a.contentType);
      return;
    }
    auto body = std::make_shared<std::string>(a.body);
    size_t cut = a.cutAfter;
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= cut) return false;  // drop the connection mid-body
                               sink.write(body->data() + offset, cut - offset);
                               return true;
                             });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::vector<Answer>> queued_;
  std::vector<SeenRequest> seen_;
};

// A fresh per-user configuration folder for one test.
class TempConfig {
 public:
  TempConfig() {
    char tmpl[] = "/tmp/orvane-remote-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~TempConfig() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  std::string app() const { return dir_ + "/Orvane"; }
  std::string assets() const { return dir_ + "/Orvane/cache_assets"; }

 private:
  std::string dir_;
};

}  // namespace orvane::testing
