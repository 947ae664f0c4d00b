#include <gtest/gtest.h>

#include "bridge/bridge.h"

namespace orvane {
namespace {

struct Calc {
  int Add(int a, int b) { return a + b; }
  Result<std::string> Fail(std::string why) { return Error::Wrap("failed to add", Error(why)); }
};

TEST(Bridge, BindsTypedMethods) {
  Bridge b;
  Calc c;
  b.Bind("t.Calc.Add", &c, &Calc::Add);
  b.Bind("t.Calc.Fail", &c, &Calc::Fail);
  EXPECT_EQ(b.Invoke("t.Calc.Add", Json::array({2, 3})).result, 5);
  auto f = b.Invoke("t.Calc.Fail", Json::array({"boom"}));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, "failed to add: boom");
  EXPECT_EQ(b.Invoke("t.Calc.Nope", Json::array()).error, "unknown method: t.Calc.Nope");
}

}  // namespace
}  // namespace orvane
