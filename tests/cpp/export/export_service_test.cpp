// The desktop export dialogs: a place to save is asked for without the
// dialog's own replace question (the export asks through the page).
#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge.h"
#include "common/fake_context.h"
#include "common/temp_dir.h"
#include "export/export_service.h"

using namespace orvane;

namespace {

// Connects the service to the fake dialogs and binds it to a bridge. Members are destroyed in
// reverse order, so the bridge goes before the service it calls, and the service before its
// context.
class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetContext(&ctx_);
    service_.Bind(bridge_);
  }

  orvane::testing::TempDir dir_;
  orvane::testing::FakeContext ctx_;
  ExportService service_;
  Bridge bridge_;
};

TEST_F(ExportFiles, DialogsAskForAPlaceWithoutTheirOwnReplaceQuestion) {
  // A single save answer is queued for two ChooseExportFile calls, so the second finds the queue
  // empty and counts as cancelled.
  ctx_.saveAnswers.push_back(dir_ / "boy.png");
  ctx_.directoryAnswers.push_back(dir_.path());

  CallOutcome file = bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"boy.png", "png"}));
  ASSERT_TRUE(file.ok) << file.error;
  EXPECT_EQ(file.result, dir_ / "boy.png");
  CallOutcome folder = bridge_.Invoke("services.ExportService.ChooseExportFolder", Json::array());
  EXPECT_EQ(folder.result, dir_.path());
  CallOutcome cancelled = bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"x.webm", "webm"}));
  // Cancelling gives an empty text as the result.
  EXPECT_EQ(cancelled.result, "");

  // The cancelled dialog is recorded as well, which makes three; the test stops here if not, since
  // index 2 is read below.
  ASSERT_EQ(ctx_.dialogRequests.size(), 3u);
  EXPECT_EQ(ctx_.dialogRequests[0].defaultFilename, "boy.png");
  EXPECT_FALSE(ctx_.dialogRequests[0].confirmOverwrite);
  ASSERT_EQ(ctx_.dialogRequests[0].filters.size(), 1u);
  EXPECT_EQ(ctx_.dialogRequests[0].filters[0].pattern, "*.png");
  EXPECT_EQ(ctx_.dialogRequests[2].filters[0].pattern, "*.webm");
  // The format also decides what is accepted: png and webm become the patterns above, while bmp is
  // refused.
  EXPECT_FALSE(bridge_.Invoke("services.ExportService.ChooseExportFile", Json::array({"x.bmp", "bmp"})).ok);
}

}  // namespace
