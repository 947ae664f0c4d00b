#include "app/page_session.h"

#include <gtest/gtest.h>

#include "app/host.h"

namespace orvane {
namespace {

// Bound on the host, so a reloaded page of either shell can ask for it.
TEST(PageSessionTest, KeepsWhatThePageSetAndRefusesOtherShapes) {
  Host host(nullptr);
  const Bridge& bridge = host.bridge();
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result,
            Json::parse(R"({"assets":[],"activeId":null,"viewMode":"DASHBOARD"})"));

  const Json kept = Json::parse(R"({"assets":[{"id":"coin","version":"4.1"},{"id":"hero (2)"}],
                                    "activeId":"hero (2)","viewMode":"SPINE"})");
  ASSERT_TRUE(bridge.Invoke("main.PageSession.Set", Json::array({kept})).ok);
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, kept);

  struct Case {
    const char* state;
    const char* error;
  };
  const Case refused[] = {
      {"[]", "session state must be an object"},
      {R"({"assets":{}})", "session assets must be a list"},
      {R"({"assets":[{"name":"x"}]})", "every session asset needs a text id"},
      {R"({"assets":[], "activeId": 3})", "session activeId must be a text or null"},
      {R"({"assets":[], "viewMode": false})", "session viewMode must be a text"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.state);
    CallOutcome out = bridge.Invoke("main.PageSession.Set", Json::array({Json::parse(c.state)}));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
  }
  // A refused state leaves the kept one alone.
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result, kept);

  ASSERT_TRUE(bridge.Invoke("main.PageSession.Set", Json::array({Json::parse(R"({"assets":[]})")})).ok);
  EXPECT_EQ(bridge.Invoke("main.PageSession.Get", Json::array()).result,
            Json::parse(R"({"assets":[],"activeId":null,"viewMode":"DASHBOARD"})"));
}

}  // namespace
}  // namespace orvane
