// The desktop scheme in a real web view under X: a page on orvane:// fetches
// a large asset whole and a small one in part and conditionally, and this
// process (where the scheme's streams are read) keeps its memory flat.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/memory.h"
#include "shell/gtk/page_scheme.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct OnePage : BuiltinFiles {
  std::string html;
  std::optional<std::string_view> Find(std::string_view path) const override {
    if (path == "index.html") return std::string_view(html);
    if (path == "blank.html") return std::string_view("<!doctype html><title>ready</title>");
    return std::nullopt;
  }
};

// The path escaped as one segment, as asset records carry it.
std::string AssetUrl(const fs::path& p) {
  char* escaped = g_uri_escape_string(p.c_str(), ":", FALSE);
  std::string url = std::string("/spine-assets/") + escaped;
  g_free(escaped);
  return url;
}

TEST(PageScheme, StreamsAssetsIntoARealWebView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  const fs::path root = fs::temp_directory_path() / ("orvane-scheme-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const uint64_t size = 300ull << 20;
  ASSERT_TRUE(testing::MakeSparseFile((root / "big.skel").string(), size));
  std::ofstream(root / "digits.json") << "0123456789";

  OnePage files;
  files.html = R"(<!doctype html><script>
async function drain(res) {
  const reader = res.body.getReader();
  let n = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return n;
    n += value.length;
  }
}
(async () => {
  const big = await fetch(')" + AssetUrl(root / "big.skel") + R"(');
  const whole = big.status + ':' + (await drain(big));
  const small = ')" + AssetUrl(root / "digits.json") + R"(';
  const part = await fetch(small, { headers: { Range: 'bytes=3-6' } });
  const partText = part.status + ':' + (await part.text());
  const again = await fetch(small, { headers: { 'If-None-Match': part.headers.get('ETag') } });
  document.title = ['done', whole, partText, again.status].join(' ');
})().catch((e) => { document.title = 'error ' + e; });
</script>)";
  Router router(&files, [] { return static_cast<Context*>(nullptr); });

  WebKitWebContext* context = webkit_web_context_new();
  RegisterPageScheme(context, &router);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  WebKitWebView* web = WEBKIT_WEB_VIEW(view);
  // Waits for a title with one of the prefixes; the deadline guards against a
  // hang, it is no speed check.
  auto waitForTitle = [web](std::initializer_list<const char*> prefixes) {
    const gint64 giveUp = g_get_monotonic_time() + 300 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < giveUp) {
      g_main_context_iteration(nullptr, TRUE);
      const char* t = webkit_web_view_get_title(web);
      std::string title = t ? t : "";
      for (const char* p : prefixes)
        if (title.rfind(p, 0) == 0) return title;
    }
    return std::string("(no answer)");
  };
  // The web view's own start-up (its processes, the first page) comes first,
  // so the measurement below covers the assets alone.
  webkit_web_view_load_uri(web, "orvane://app/blank.html");
  ASSERT_EQ(waitForTitle({"ready"}), "ready");

  long before = testing::ResidentKiB();
  testing::ResetPeakResident();
  webkit_web_view_load_uri(web, "orvane://app/");
  std::string title = waitForTitle({"done", "error"});
  const long growthKiB = testing::PeakResidentKiB() - before;
  gtk_widget_destroy(window);
  g_object_unref(context);
  fs::remove_all(root);

  EXPECT_EQ(title, "done 200:" + std::to_string(size) + " 206:3456 304");
  // Generous: the web view queues what its page has not taken yet, more on a
  // busy machine (68 and 168 MiB seen beside other tests), while a route that
  // holds the file grows by all of its 300 MiB and more.
  EXPECT_LT(growthKiB, 224 * 1024);
}

}  // namespace
}  // namespace orvane
