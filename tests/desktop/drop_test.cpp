// Dropping on the real desktop window under X: the shell's drop handler (the
// one its drag-data-received signal calls) hands the dropped URIs to the page
// in a real web view, the page imports them through the bridge into the real
// SpineCommons, and the answers (a folder's scan, loose files' grouping)
// come back to the page. The GTK drag itself (pointer, XDND) is not driven.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/bridge.h"
#include "router/router.h"
#include "shell/gtk/gtk_shell.h"
#include "spine/spine_commons.h"

namespace orvane {
namespace {

struct DropPage : BuiltinFiles {
  std::optional<std::string_view> Find(std::string_view path) const override {
    if (path != "index.html") return std::nullopt;
    return std::string_view(R"(<!doctype html><title>drop</title><script>
let next = 1;
const waiting = new Map();
function call(name, ...args) {
  return new Promise((resolve, reject) => {
    const id = next++;
    waiting.set(id, { resolve, reject });
    window.webkit.messageHandlers.orvane.postMessage(JSON.stringify({ kind: 'call', id, name, args }));
  });
}
window.__orvane = {
  resolve(id, ok, value) {
    const w = waiting.get(id);
    waiting.delete(id);
    if (w) (ok ? w.resolve : w.reject)(value);
  },
  event(name, data) {
    if (name === 'files_dropped')
      call('common.SpineCommons.ImportDropped', data[0]).then((records) =>
        call('test.Answered', data[0], (records || []).map((r) => r.id)));
    if (name === 'assets_discovered') for (const a of data[0].assets) call('test.Found', a.id);
  },
};
call('test.Ready');
</script>)");
  }
};

std::string FileUri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

TEST(DesktopDrop, DroppedFolderAndFilesReachThePageAndImport) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  const std::string fixtures = std::string(ORVANE_FIXTURES) + "/spine/4.1";
  const std::string coin = fixtures + "/coin";

  // Before the bridge: calls the page made before the window closed may still
  // be running when the test ends, and the bridge waits for them.
  std::mutex mu;
  std::set<std::string> found;
  std::vector<std::string> droppedPaths;
  std::vector<std::string> answeredIds;

  DropPage files;
  GtkShell shell;
  SpineCommons commons;
  Bridge bridge;
  commons.Bind(bridge);
  Router router(&files, [] { return static_cast<Context*>(nullptr); });

  auto finishWhenDone = [&] {
    // The folder holds coin-pro (as .json and .skel) and spineboy-pro.
    if (found.count("spineboy-pro") && found.count("coin-pro") && !answeredIds.empty()) shell.Quit();
  };
  bridge.BindRaw("test.Ready", [&](const Json&) {
    // A drop of a folder, and one of loose files (a skeleton, its atlas and
    // page) with a web link among them that is left out.
    shell.ReceiveDroppedUris({FileUri(fixtures)});
    shell.ReceiveDroppedUris({FileUri(coin + "/coin-pro.skel"), FileUri(coin + "/coin.atlas"),
                              FileUri(coin + "/coin.png"), "https://example.com/x.skel"});
    return CallOutcome::Value(nullptr);
  });
  bridge.BindRaw("test.Found", [&](const Json& args) {
    std::lock_guard<std::mutex> lock(mu);
    found.insert(args.at(0).get<std::string>());
    finishWhenDone();
    return CallOutcome::Value(nullptr);
  });
  bridge.BindRaw("test.Answered", [&](const Json& args) {
    std::lock_guard<std::mutex> lock(mu);
    const auto paths = args.at(0).get<std::vector<std::string>>();
    droppedPaths.insert(droppedPaths.end(), paths.begin(), paths.end());
    for (const auto& id : args.at(1)) answeredIds.push_back(id.get<std::string>());
    finishWhenDone();
    return CallOutcome::Value(nullptr);
  });

  WindowOptions options;
  options.title = "ORVANE drop test";
  options.router = &router;
  options.bridge = &bridge;
  options.onStartup = [&](Context* ctx) {
    commons.Startup(ctx);
    // A guard against a hang, not a speed check.
    g_timeout_add_seconds(
        120, [](gpointer s) -> gboolean {
          static_cast<GtkShell*>(s)->Quit();
          return G_SOURCE_REMOVE;
        },
        &shell);
  };
  ASSERT_TRUE(shell.Run(options).ok());

  std::lock_guard<std::mutex> lock(mu);
  EXPECT_TRUE(found.count("spineboy-pro")) << "the dropped folder was not scanned";
  EXPECT_TRUE(found.count("coin-pro"));
  EXPECT_EQ(answeredIds, (std::vector<std::string>{"coin-pro"}));
  // The folder drop answered no loose records; the file drop's paths are
  // local paths, the web link gone.
  std::sort(droppedPaths.begin(), droppedPaths.end());
  EXPECT_EQ(droppedPaths, (std::vector<std::string>{fixtures, coin + "/coin-pro.skel", coin + "/coin.atlas",
                                                    coin + "/coin.png"}));
}

}  // namespace
}  // namespace orvane
