/*
 * Covers how named calls from the page reach C++ methods and how their outcomes turn into JSON.
 * Typed bindings convert a JSON argument list to parameters, raw ones get the list itself, and
 * both answer with a result or an error. The asynchronous tests use handlers that wait or sleep to
 * show that calls overlap and that a Bridge outlives its running calls. The last test fixes the
 * JSON form of SpineMetadata.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/records.h"

namespace orvane {
namespace {

// Has one method for each kind of return the binding must handle: plain value, Result, Status,
// optional and void.
struct Calc {
  int Add(int a, int b) { return a + b; }
  // Wrapping puts the context in front of the cause: "boom" becomes "failed to add: boom".
  Result<std::string> Fail(std::string why) { return Error::Wrap("failed to add", Error(why)); }
  Status Check(bool good) { return good ? Ok() : Status(Error("bad")); }
  std::optional<SpineMetadata> Find(std::string id) {
    if (id.empty()) return std::nullopt;
    SpineMetadata m;
    m.id = id;
    return m;
  }
  void Nothing() {}
};

TEST(Bridge, TypedBindingAndResults) {
  Bridge b;
  Calc c;
  // The binding is given the address of c, so c must stay alive for as long as calls are made.
  b.Bind("t.Calc.Add", &c, &Calc::Add);
  b.Bind("t.Calc.Fail", &c, &Calc::Fail);
  b.Bind("t.Calc.Check", &c, &Calc::Check);
  b.Bind("t.Calc.Find", &c, &Calc::Find);
  b.Bind("t.Calc.Nothing", &c, &Calc::Nothing);

  EXPECT_EQ(b.Invoke("t.Calc.Add", Json::array({2, 3})).ToJson().dump(), R"({"result":5})");
  EXPECT_EQ(b.Invoke("t.Calc.Fail", Json::array({"boom"})).ToJson().dump(), R"({"error":"failed to add: boom"})");
  // A good Status carries no value, yet the answer still has a result member, set to null. An
  // error answer has the error member alone.
  EXPECT_EQ(b.Invoke("t.Calc.Check", Json::array({true})).ToJson().dump(), R"({"result":null})");
  EXPECT_EQ(b.Invoke("t.Calc.Check", Json::array({false})).ToJson().dump(), R"({"error":"bad"})");
  EXPECT_TRUE(b.Invoke("t.Calc.Find", Json::array({""})).result.is_null());
  EXPECT_EQ(b.Invoke("t.Calc.Find", Json::array({"hero"})).result["id"], "hero");
  EXPECT_TRUE(b.Invoke("t.Calc.Nothing", Json::array()).result.is_null());
  EXPECT_EQ(b.Invoke("t.Calc.Nope", Json::array()).error, "unknown method: t.Calc.Nope");

  auto wrong = b.Invoke("t.Calc.Add", Json::array({"two", 3}));
  EXPECT_FALSE(wrong.ok);
  // Looks for the method's name within the text, so the conversion detail after it may vary.
  EXPECT_NE(wrong.error.find("invalid arguments for t.Calc.Add"), std::string::npos);
}

TEST(Bridge, AsyncCallsOverlap) {
  Bridge b;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  // Each call waits until both have started: only overlapping calls finish.
  b.BindRaw("t.Wait.Both", [&](const Json&) {
    std::unique_lock<std::mutex> lock(mu);
    ++started;
    cv.notify_all();
    // The wait releases mu, which lets the second handler in. If calls ran one after another, the
    // first would give up after ten seconds and answer false, so the test fails without hanging.
    bool both = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= 2; });
    return CallOutcome::Value(both);
  });
  std::promise<CallOutcome> p1, p2;
  b.InvokeAsync("t.Wait.Both", Json::array(), [&](CallOutcome o) { p1.set_value(o); });
  b.InvokeAsync("t.Wait.Both", Json::array(), [&](CallOutcome o) { p2.set_value(o); });
  EXPECT_EQ(p1.get_future().get().result, true);
  EXPECT_EQ(p2.get_future().get().result, true);
}

TEST(Bridge, AnEndingBridgeWaitsForItsRunningCalls) {
  // What the handler touches is gone once the bridge is: it must have ended.
  std::atomic<bool> ended{false};
  {
    Bridge b;
    b.BindRaw("t.Slow", [&](const Json&) {
      // Long enough for the call to be still running when WaitForCalls is asked with a zero
      // timeout, which then answers false.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return CallOutcome::Value(true);
    });
    // The flag is set in the completion callback, not in the handler, so leaving the scope has to
    // wait for the callback as well.
    b.InvokeAsync("t.Slow", Json::array(), [&](CallOutcome) { ended = true; });
    EXPECT_FALSE(b.WaitForCalls(std::chrono::milliseconds(0)));
  }
  EXPECT_TRUE(ended);
}

TEST(Records, MembersInOrderAndEmptyListsAsNull) {
  SpineMetadata m;
  m.id = "hero";
  m.hasSkel = true;
  m.skelFile = {"hero.skel", "/a/hero.skel", "/spine-assets/%2Fa%2Fhero.skel"};
  Json j = m;
  // Compared as a sequence: the order is part of the format, and Json must not sort the members by
  // name.
  std::vector<std::string> keys;
  for (auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "version", "isBinary", "skelFile", "atlasFile", "pngFiles",
                                            "missingPng", "hasSkel", "hasAtlas", "defaultPMA", "isMultiPart",
                                            "additionalParts", "isRemote", "sourceUrl", "sourceName"}));
  // An unset file is written as an object with empty texts, unlike an empty list, which is written
  // as null.
  EXPECT_EQ(j["atlasFile"].dump(), R"({"name":"","path":"","url":""})");
  EXPECT_TRUE(j["pngFiles"].is_null());
  EXPECT_TRUE(j["missingPng"].is_null());
  EXPECT_TRUE(j["additionalParts"].is_null());

  // The JSON now has null in place of three lists, so reading it back must accept null there.
  SpineMetadata back = j.get<SpineMetadata>();
  EXPECT_EQ(back.skelFile.url, m.skelFile.url);
  EXPECT_TRUE(back.hasSkel);
}

}  // namespace
}  // namespace orvane
