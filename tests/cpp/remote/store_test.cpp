#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "remote/config_manager.h"
#include "remote/fake_remote.h"
#include "support/files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempConfig;

RemoteSource Source(std::string id, std::string name) {
  RemoteSource s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.active = true;
  s.mode = "manual";
  return s;
}

std::string Read(const std::string& path) { return ReadWholeFile(path).value(); }

TEST(RemoteStore, FirstStartCreatesFoldersAndEmptyList) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_TRUE(fs::is_directory(cfg.app() + "/cache"));
  EXPECT_EQ(Read(cfg.app() + "/remotes.json"), "[]");
  EXPECT_FALSE(fs::exists(cfg.assets()));
  EXPECT_TRUE(manager->LoadRemotes()->empty());

  // GetCachePath makes the download folder lazily, once, at the same place.
  auto first = ConfigManager::GetCachePath();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, cfg.assets());
  EXPECT_TRUE(fs::is_directory(cfg.assets()));
  EXPECT_EQ(*ConfigManager::GetCachePath(), *first);
}

TEST(RemoteStore, WritesTheFixedLayoutByteForByte) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  RemoteSource a = Source("one", "Brown & Co");
  a.baseUrl = "https://api.github.com/repos/o/r/git/trees/main?recursive=1&x=<y>";
  a.remoteRoot = "https://cdn.jsdelivr.net/gh/o/r@main/";
  a.folderPaths = std::vector<std::string>{"v3/Character"};
  a.mappingRules = std::vector<MappingRule>{{"1700000000000", "SD", "_sd"}};
  a.lastUpdated = 1700000000000;
  RemoteSource b = Source("two", "Plain");
  b.active = false;
  b.mode = "auto";
  b.mappingRules = std::vector<MappingRule>{};  // an empty list stays a list; an absent one is null
  ASSERT_TRUE(manager->SaveRemote(a).ok());
  ASSERT_TRUE(manager->SaveRemote(b).ok());

  const std::string golden = R"([
  {
    "id": "one",
    "name": "Brown \u0026 Co",
    "active": true,
    "baseUrl": "https://api.github.com/repos/o/r/git/trees/main?recursive=1\u0026x=\u003cy\u003e",
    "remoteRoot": "https://cdn.jsdelivr.net/gh/o/r@main/",
    "metadataUrl": "",
    "mode": "manual",
    "folderPaths": [
      "v3/Character"
    ],
    "mappingRules": [
      {
        "id": "1700000000000",
        "label": "SD",
        "key": "_sd"
      }
    ],
    "lastUpdated": 1700000000000
  },
  {
    "id": "two",
    "name": "Plain",
    "active": false,
    "baseUrl": "",
    "remoteRoot": "",
    "metadataUrl": "",
    "mode": "auto",
    "folderPaths": null,
    "mappingRules": [],
    "lastUpdated": 0
  }
])";
  EXPECT_EQ(Read(manager->settingsPath()), golden);

  auto back = manager->LoadRemotes();
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].baseUrl, a.baseUrl);
  EXPECT_EQ((*back)[0].name, "Brown & Co");
  EXPECT_FALSE((*back)[1].folderPaths.has_value());
  EXPECT_TRUE((*back)[1].mappingRules.has_value());
}

TEST(RemoteStore, ReplacesInPlaceAppendsNewAndDeletesToNull) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  for (auto id : {"a", "b", "c"}) ASSERT_TRUE(manager->SaveRemote(Source(id, id)).ok());
  ASSERT_TRUE(manager->SaveRemote(Source("b", "renamed")).ok());
  ASSERT_TRUE(manager->SaveRemote(Source("d", "d")).ok());
  auto list = *manager->LoadRemotes();
  std::vector<std::string> order;
  for (auto& s : list) order.push_back(s.id + ":" + s.name);
  EXPECT_EQ(order, (std::vector<std::string>{"a:a", "b:renamed", "c:c", "d:d"}));

  for (auto id : {"a", "b", "c"}) ASSERT_TRUE(manager->DeleteRemote(id).ok());
  ASSERT_TRUE(manager->DeleteRemote("nobody").ok());
  EXPECT_EQ(manager->LoadRemotes()->size(), 1u);
  ASSERT_TRUE(manager->DeleteRemote("d").ok());
  EXPECT_EQ(Read(manager->settingsPath()), "null");
  EXPECT_TRUE(manager->LoadRemotes()->empty());

  ASSERT_TRUE(manager->SaveRemote(Source("e", "e")).ok());
  EXPECT_EQ(Read(manager->settingsPath()).substr(0, 6), "[\n  {\n");
  EXPECT_EQ(manager->LoadRemotes()->size(), 1u);
}

TEST(RemoteStore, ReadsKeysInAnyLetterCaseAndIgnoresUnknownOnes) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  ASSERT_TRUE(WriteWholeFile(manager->settingsPath(),
                             R"([{"ID":"x","NAME":"Up","BaseUrl":"u","FOLDERPATHS":["p"],"extra":1,)"
                             R"("MappingRules":[{"Id":"1","LABEL":"L","Key":"k"}],"lastupdated":5}])")
                  .ok());
  auto list = manager->LoadRemotes();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  const RemoteSource& s = (*list)[0];
  EXPECT_EQ(s.id, "x");
  EXPECT_EQ(s.name, "Up");
  EXPECT_EQ(s.baseUrl, "u");
  EXPECT_EQ(*s.folderPaths, std::vector<std::string>{"p"});
  ASSERT_EQ(s.mappingRules->size(), 1u);
  EXPECT_EQ((*s.mappingRules)[0].label, "L");
  EXPECT_EQ(s.lastUpdated, 5);
}

TEST(RemoteStore, BrokenFileIsReportedAndLeftAlone) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  ASSERT_TRUE(WriteWholeFile(manager->settingsPath(), "[{").ok());
  EXPECT_FALSE(manager->LoadRemotes().ok());
  EXPECT_FALSE(manager->SaveRemote(Source("a", "a")).ok());
  EXPECT_FALSE(manager->DeleteRemote("a").ok());
  EXPECT_EQ(Read(manager->settingsPath()), "[{");
}

TEST(RemoteStore, ConcurrentSavesAllLand) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] { EXPECT_TRUE(manager->SaveRemote(Source("s" + std::to_string(i), "n")).ok()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(manager->LoadRemotes()->size(), 16u);
}

TEST(RemoteStore, CacheKeyCoversBaseUrlAndJoinedFolderPathsOnly) {
  // MD5("u") = 7b774effe4a349c6dd82ad4f4f21d34c
  EXPECT_EQ(CacheKey("u", {}), "gh_cache_7b774effe4a349c6dd82ad4f4f21d34c");
  EXPECT_EQ(CacheKey("u", {"a", "b"}), CacheKey("u", {"ab"}));
  EXPECT_NE(CacheKey("u", {"a"}), CacheKey("u", {}));
}

TEST(RemoteStore, DiscoveryCacheKeepsEveryFieldAndDeletingTheSourceDropsIt) {
  TempConfig cfg;
  auto [manager, st] = ConfigManager::Create();
  RemoteAsset a;
  a.id = "a";
  a.sourceName = "S";
  a.displayName = "A (X)";
  a.sourceType = "fileserver";
  a.remoteRoot = "r/";
  a.baseUrl = "chars/a";
  a.iconUrl = "i.png";
  a.files = {"a.skel", "a.atlas"};
  a.hasPreview = true;
  a.hasSkel = true;
  a.hasAtlas = true;
  a.pngCount = 3;
  RemoteAsset empty;
  empty.id = "b";
  RemoteSource src = Source("s", "S");
  src.baseUrl = "u";
  src.folderPaths = std::vector<std::string>{"a", "b"};
  const std::string key = CacheKey(src.baseUrl, *src.folderPaths);
  ASSERT_TRUE(manager->SaveCache(key, {a, empty}).ok());

  auto back = manager->LoadCache(key);
  ASSERT_TRUE(back.ok()) << back.error().message();
  ASSERT_EQ(back->size(), 2u);
  const RemoteAsset& r = (*back)[0];
  EXPECT_EQ(Json(r).dump(), Json(a).dump());
  EXPECT_TRUE(r.hasSkel);
  EXPECT_TRUE(r.hasAtlas);
  EXPECT_EQ(r.pngCount, 3);
  EXPECT_EQ((*back)[1].id, "b");

  ASSERT_TRUE(WriteWholeFile(cfg.app() + "/cache/gh_cache_broken.bin", "\xff\x01").ok());
  EXPECT_FALSE(manager->LoadCache("gh_cache_broken").ok());

  ASSERT_TRUE(manager->SaveRemote(src).ok());
  ASSERT_TRUE(manager->DeleteRemote("s").ok());
  EXPECT_FALSE(fs::exists(cfg.app() + "/cache/" + key + ".bin"));
}

}  // namespace
}  // namespace orvane
