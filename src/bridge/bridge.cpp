#include "bridge/bridge.h"

#include <iostream>
#include <thread>

namespace orvane {

Json CallOutcome::ToJson() const {
  if (ok) return {{"result", result}};
  return {{"error", error}};
}

PageJson ParsePageJson(std::string_view text) {
  PageJson out;
  // Deeper values are dropped while parsing, never built: copying or freeing
  // a deep tree would recurse once per level.
  int keepDepth = kMaxMessageDepth;
  if (text.size() > kMaxMessageBytes) {
    out.error = "request too large (limit " + std::to_string(kMaxMessageBytes >> 20) + " MiB)";
    keepDepth = 1;
  }
  bool tooDeep = false;
  out.value = Json::parse(
      text.begin(), text.end(),
      [&](int depth, Json::parse_event_t, Json&) {
        if (depth <= keepDepth) return true;
        tooDeep = true;
        return false;
      },
      false);
  if (tooDeep && out.error.empty())
    out.error = "request nested too deeply (limit " + std::to_string(kMaxMessageDepth) + " levels)";
  return out;
}

void Bridge::BindRaw(const std::string& name, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[name] = std::move(handler);
}

bool Bridge::Has(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  return handlers_.count(name) > 0;
}

std::vector<std::string> Bridge::Names() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, _] : handlers_) names.push_back(name);
  return names;
}

CallOutcome Bridge::Invoke(const std::string& name, const Json& args) const {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return CallOutcome::Fail("unknown method: " + name);
    handler = it->second;
  }
  if (!args.is_array() && !args.is_null()) return CallOutcome::Fail("invalid arguments for " + name + ": not a list");
  try {
    return handler(args.is_null() ? Json::array() : args);
  } catch (const std::exception& e) {
    // A service is not meant to throw; keep the process alive and say what broke.
    return CallOutcome::Fail(name + " failed: " + e.what());
  }
}

Bridge::~Bridge() { WaitForCalls(kBridgeCallsAtEnd); }

void Bridge::InvokeAsync(const std::string& name, Json args,
                         std::function<void(CallOutcome)> done) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++callsRunning_;
  }
  std::thread([this, name, args = std::move(args), done = std::move(done)]() {
    done(Invoke(name, args));
    // Notified under the lock: a waiter cannot see the count reach zero and
    // free the bridge before this thread is done with it.
    std::lock_guard<std::mutex> lock(mu_);
    --callsRunning_;
    callsEnded_.notify_all();
  }).detach();
}

bool Bridge::WaitForCalls(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mu_);
  return callsEnded_.wait_for(lock, limit, [this] { return callsRunning_ == 0; });
}

}  // namespace orvane
