// A recording stand-in for the shell context: events, dialog answers and
// window operations are kept for the test to inspect.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/context.h"

namespace orvane::testing {

struct RecordedEvent {
  std::string name;
  Json data;  // the event's values as a list
};

// Serves as its own Dialogs, so one object holds both the prepared answers and the records. The
// event and dialog methods lock mu_, but tests reach the public members directly; fill the answers
// before the calls and read the records once they have returned.
class FakeContext : public Context, public Dialogs {
 public:
  // Dialog answers, handed out in order; an exhausted queue answers "cancelled".
  std::deque<std::string> directoryAnswers;
  // One entry is the whole selection for one call, not a single file.
  std::deque<std::vector<std::string>> filesAnswers;
  std::deque<std::string> saveAnswers;
  // Requests of all three dialog kinds in call order, cancelled ones included.
  std::vector<OpenDialogOptions> dialogRequests;
  std::vector<std::pair<std::string, std::string>> messages;
  // One text for each operation, such as "colour 1,2,3,128" or "maximise".
  std::vector<std::string> windowOps;
  // What RestartEnvironment answers.
  std::vector<std::pair<std::string, std::string>> restartEnvironment;

  void EmitEvent(const std::string& name, const Json& data) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Stored under the lock before the wake-up, so a thread in WaitFor finds the event when it
    // looks again. All waiters are woken, as they may wait for different names.
    events_.push_back({name, data});
    cv_.notify_all();
  }
  Dialogs& dialogs() override { return *this; }
  void SetBackgroundColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override {
    // to_string widens the byte to an int, so 128 is written as digits and not as a character.
    windowOps.push_back("colour " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
                        std::to_string(a));
  }
  void WindowMaximise() override { windowOps.push_back("maximise"); }
  void WindowMinimise() override { windowOps.push_back("minimise"); }
  void Quit() override { windowOps.push_back("quit"); }
  void BrowserOpenURL(const std::string& url) override { windowOps.push_back("open " + url); }
  std::vector<std::pair<std::string, std::string>> RestartEnvironment() const override { return restartEnvironment; }

  Result<std::string> OpenDirectory(const OpenDialogOptions& o) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the queue is looked at, so a request that ends as cancelled is counted too.
    dialogRequests.push_back(o);
    if (directoryAnswers.empty()) return std::string();
    // Copied out first, because pop_front destroys the element.
    auto a = directoryAnswers.front();
    directoryAnswers.pop_front();
    return a;
  }
  Result<std::vector<std::string>> OpenMultipleFiles(const OpenDialogOptions& o) override {
    std::lock_guard<std::mutex> lock(mu_);
    dialogRequests.push_back(o);
    // Cancelled is an empty list here, where the other two dialogs give an empty string; none of
    // them reports an error.
    if (filesAnswers.empty()) return std::vector<std::string>();
    auto a = filesAnswers.front();
    filesAnswers.pop_front();
    return a;
  }
  Result<std::string> SaveFile(const OpenDialogOptions& o) override {
    std::lock_guard<std::mutex> lock(mu_);
    dialogRequests.push_back(o);
    if (saveAnswers.empty()) return std::string();
    auto a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
  }
  Status MessageInfo(const std::string& title, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mu_);
    messages.emplace_back(title, message);
    return Ok();
  }

  // Hands out a copy made under the lock, so a test can walk it while other threads go on
  // emitting.
  std::vector<RecordedEvent> events() const {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::vector<RecordedEvent> eventsNamed(const std::string& name) const {
    std::vector<RecordedEvent> out;
    // Takes no lock here: events() locks mu_ itself, and locking it twice on one thread would
    // deadlock.
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until an event of that name has arrived (false on time-out).
  bool WaitFor(const std::string& name, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    // The condition is tested before any waiting, so an event that arrived earlier counts at once.
    // It reads events_ directly because the lock is already held.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (auto& e : events_)
        if (e.name == name) return true;
      return false;
    });
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
};

}  // namespace orvane::testing
