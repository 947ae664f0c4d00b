/*
 * Runs CLIService against a real settings file in a temporary folder and checks what is written,
 * read back and reported. The fixture points XDG_CONFIG_HOME at a folder that does not exist yet,
 * so each test decides whether a file is there before it calls Startup, LoadConfig, SaveConfig or
 * ResetShortcuts. Some tests call the service directly and others go through a Bridge, as the page
 * does, to check the JSON that comes out. The environment, the umask and stdout belong to the
 * whole process, so the tests restore whatever they change.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/bridge.h"
#include "common/fake_context.h"
#include "extraction/cli_service.h"
#include "support/files.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// What a first start writes, byte for byte.
const std::string kDefaultSettings = R"json({
"dllPath": "",
"decompress": true,
"maxTasks": 3,
"shortcuts": [
{
"id": "toggle_left",
"label": "Collapse/Expand Left",
"modifiers": [],
"key": ";"
},
{
"id": "toggle_right",
"label": "Collapse/Expand Right",
"modifiers": [],
"key": "'"
},
{
"id": "toggle_bottom",
"label": "Collapse/Expand Bottom",
"modifiers": [],
"key": "/"
},
{
"id": "toggle_pma",
"label": "Toggle PMA",
"modifiers": [
"ALT"
],
"key": "R"
},
{
"id": "import",
"label": "Import Asset",
"modifiers": [
"CTRL"
],
"key": "I"
},
{
"id": "import_local",
"label": "Import Local Asset",
"modifiers": [],
"key": "I"
},
{
"id": "center",
"label": "Center Character",
"modifiers": [],
"key": "C"
},
{
"id": "slot_picker",
"label": "Slot Picker",
"modifiers": [],
"key": "S"
},
{
"id": "next_asset",
"label": "Next Asset",
"modifiers": [],
"key": "."
},
{
"id": "previous_asset",
"label": "Previous Asset",
"modifiers": [],
"key": ","
},
{
"id": "next_slot",
"label": "Next Slot/Item",
"modifiers": [],
"key": "ArrowDown"
},
{
"id": "previous_slot",
"label": "Previous Slot/Item",
"modifiers": [],
"key": "ArrowUp"
},
{
"id": "media_action",
"label": "Play/Pause",
"modifiers": [],
"key": "Space"
},
{
"id": "settings",
"label": "Open Settings",
"modifiers": [
"CTRL"
],
"key": "S"
},
{
"id": "r_assets",
"label": "Remove/Delete Assets (WIP)",
"modifiers": [
"ALT"
],
"key": "W"
},
{
"id": "toggle_visibility",
"label": "Toggle Layer Visibility (WIP)",
"modifiers": [],
"key": "V"
},
{
"id": "step_forward",
"label": "Next Frame",
"modifiers": [],
"key": "ArrowRight"
},
{
"id": "step_back",
"label": "Previous Frame",
"modifiers": [],
"key": "ArrowLeft"
}
]
})json";

// Puts one environment variable back to its earlier state on destruction, including the state of
// not being set. Only the pointer to the name is kept, so the name must outlive the object; the
// string literals used here do.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    // The value is copied into a string because a later setenv may overwrite or free what getenv
    // returned.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Gives each test its own temporary tree and a service that has not been started. Tests call
// Startup themselves, usually after writing the file they want it to find.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed mask keeps the modes checked later independent of the shell that runs the tests:
    // 0777 becomes 0755 and 0666 becomes 0644.
    oldMask_ = ::umask(022);
    // mkdtemp replaces the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/orvane-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    tmp_ = tmpl;
    // A configuration root whose parents do not exist yet.
    configRoot_ = tmp_ / "home" / "config";
    ::setenv("XDG_CONFIG_HOME", configRoot_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(tmp_);
    ::umask(oldMask_);
  }

  fs::path appFolder() const { return configRoot_ / "Orvane"; }
  fs::path settingsPath() const { return appFolder() / "settings.json"; }
  // Creates the folder first, since the configuration root does not exist after SetUp. A failed
  // assertion here leaves only this helper; the calling test goes on.
  void WriteSettings(const std::string& text) {
    fs::create_directories(appFolder());
    ASSERT_TRUE(WriteWholeFile(settingsPath(), text).ok());
  }
  // A read failure comes back as its message in angle brackets, so a comparison with the expected
  // text fails and shows the reason.
  std::string ReadSettings() const {
    Result<std::string> r = ReadWholeFile(settingsPath());
    return r.ok() ? *r : "<" + r.error().message() + ">";
  }
  // Keeps only the permission bits. A path that cannot be examined gives 0, which matches none of
  // the expected modes.
  static unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  // These two are built before SetUp changes the environment and destroyed after TearDown, so they
  // save and restore the values from outside the test.
  ScopedEnv xdg_{"XDG_CONFIG_HOME"};
  ScopedEnv home_{"HOME"};
  mode_t oldMask_ = 0;
  fs::path tmp_;
  fs::path configRoot_;
  testing::FakeContext ctx_;
  CLIService cli_;
};

TEST_F(SettingsFile, FirstStartCreatesFolderAndDefaultFile) {
  cli_.Startup(&ctx_);

  EXPECT_TRUE(fs::is_directory(appFolder()));
  EXPECT_EQ(Mode(appFolder()), 0755u);
  EXPECT_EQ(Mode(settingsPath()), 0644u);
  EXPECT_EQ(ReadSettings(), kDefaultSettings);
  ASSERT_TRUE(cli_.config().has_value());
  EXPECT_EQ(*cli_.config(), DefaultConfig());
  EXPECT_EQ(cli_.context(), &ctx_);

  // A second start reads what the first wrote.
  CLIService again;
  again.Startup(&ctx_);
  ASSERT_TRUE(again.config().has_value());
  EXPECT_EQ(*again.config(), DefaultConfig());
}

TEST_F(SettingsFile, DefaultShortcutsAreFreshOnEveryCall) {
  std::vector<Shortcut> a = GetDefaultShortcuts();
  // Changes both a plain string and a nested list, so shared storage at either depth would show up
  // in the second call. Row 3 is toggle_pma, whose modifiers are ALT.
  a[0].key = "X";
  a[3].modifiers->clear();
  std::vector<Shortcut> b = GetDefaultShortcuts();
  ASSERT_EQ(b.size(), 18u);
  EXPECT_EQ(b[0].key, ";");
  EXPECT_EQ(b[3].modifiers, std::vector<std::string>{"ALT"});
}

// The page's dispatcher takes the first row that matches, so two defaults
// with the same keys would leave the second one dead.
TEST_F(SettingsFile, NoTwoDefaultShortcutsShareTheirKeys) {
  // A row is identified by its modifiers together with its upper-cased key. Import and
  // import_local both use I, yet they differ because only the first has CTRL.
  std::set<std::pair<std::vector<std::string>, std::string>> seen;
  for (const Shortcut& s : GetDefaultShortcuts()) {
    std::string key = s.key;
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The second part of insert's result is false when the pair was already present; the message
    // then names the later row.
    EXPECT_TRUE(seen.insert({s.modifiers.value_or(std::vector<std::string>{}), key}).second) << s.id;
  }
}

TEST_F(SettingsFile, ReadsKeysInAnyCaseAndDropsExtraMembersAtTheNextSave) {
  // Theme and extra are the members the record has no place for. The others arrive in mixed case
  // and out of order, and the save below writes them in the fixed spelling and order.
  WriteSettings(R"({ "Theme": "dark",
    "SHORTCUTS": [ {"KEY": "X", "Modifiers": ["ALT"], "extra": 1, "LABEL": "Center <&>", "Id": "center"} ],
    "maxtasks": -2, "DllPath": "/opt/tools/AssetStudio.CLI.dll", "DECOMPRESS": false })");

  Result<Config> loaded = cli_.LoadConfig();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->dllPath, "/opt/tools/AssetStudio.CLI.dll");
  EXPECT_FALSE(loaded->decompress);
  EXPECT_EQ(loaded->maxTasks, -2);
  ASSERT_TRUE(loaded->shortcuts.has_value());
  EXPECT_EQ(*loaded->shortcuts, (std::vector<Shortcut>{{"center", "Center <&>", std::vector<std::string>{"ALT"}, "X"}}));

  ASSERT_TRUE(cli_.SaveConfig(*loaded).ok());
  EXPECT_EQ(ReadSettings(), R"({
"dllPath": "/opt/tools/AssetStudio.CLI.dll",
"decompress": false,
"maxTasks": -2,
"shortcuts": [
{
"id": "center",
"label": "Center \u003c\u0026\u003e",
"modifiers": [
"ALT"
],
"key": "X"
}
]
})");
}

TEST_F(SettingsFile, RebindOverTheBridgeRewritesOneRowAndKeepsTheHeldRecord) {
  Bridge bridge;
  cli_.Bind(bridge);
  cli_.Startup(&ctx_);

  CallOutcome loaded = bridge.Invoke("services.CLIService.LoadConfig", Json::array());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  Json record = loaded.result;
  // Iterating by reference edits the record itself; a copy would send the old row back.
  for (Json& s : record["shortcuts"])
    if (s["id"] == "center") {
      s["modifiers"] = Json::array({"ALT"});
      s["key"] = "X";
    }
  CallOutcome saved = bridge.Invoke("services.CLIService.SaveConfig", Json::array({record}));
  ASSERT_TRUE(saved.ok) << saved.error;

  std::string expected = kDefaultSettings;
  const std::string oldRow = "\"id\": \"center\",\n\"label\": \"Center Character\",\n\"modifiers\": [],\n\"key\": \"C\"";
  const std::string newRow =
      "\"id\": \"center\",\n\"label\": \"Center Character\",\n\"modifiers\": [\n\"ALT\"\n],\n\"key\": \"X\"";
  // If the default row ever changes, find returns npos and replace throws out_of_range, so oldRow
  // must be kept in step with kDefaultSettings.
  expected.replace(expected.find(oldRow), oldRow.size(), newRow);
  EXPECT_EQ(ReadSettings(), expected);
  // Row 6 is center. The file now says X, but the record held since Startup still says C: saving
  // does not update it.
  EXPECT_EQ((*cli_.config()->shortcuts)[6].key, "C");

  CallOutcome path = bridge.Invoke("services.CLIService.GetConfigPath", Json::array());
  EXPECT_EQ(path.result, settingsPath().string());
}

TEST_F(SettingsFile, AbsentMembersReachThePageAsZeroValuesAndNull) {
  Bridge bridge;
  cli_.Bind(bridge);
  // Missing members become zero values, not the defaults of a first start: decompress is false
  // here although DefaultConfig has true. A null in the file reads like an absent member, and an
  // absent list reaches the page as null.
  struct Case {
    const char* file;
    const char* page;
  } cases[] = {
      {"{}", R"({"dllPath":"","decompress":false,"maxTasks":0,"shortcuts":null})"},
      {"null", R"({"dllPath":"","decompress":false,"maxTasks":0,"shortcuts":null})"},
      {R"({"shortcuts": [{"id": "x"}], "dllPath": null})",
       R"({"dllPath":"","decompress":false,"maxTasks":0,"shortcuts":[{"id":"x","label":"","modifiers":null,"key":""}]})"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.file);
    CallOutcome out = bridge.Invoke("services.CLIService.LoadConfig", Json::array());
    ASSERT_TRUE(out.ok) << c.file << ": " << out.error;
    EXPECT_EQ(out.result.dump(), c.page) << c.file;
  }
}

TEST_F(SettingsFile, ResetShortcutsWithoutAFileFailsAndCreatesNothing) {
  Bridge bridge;
  cli_.Bind(bridge);
  // Startup is not called, so no default file has been written. The same failure is then checked
  // through the bridge, which must pass the message on unchanged.
  Result<Config> r = cli_.ResetShortcuts();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(IsNotExist(r.error()));
  EXPECT_EQ(r.error().message(), "open " + settingsPath().string() + ": file does not exist");
  EXPECT_FALSE(fs::exists(settingsPath()));

  CallOutcome out = bridge.Invoke("services.CLIService.ResetShortcuts", Json::array());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "open " + settingsPath().string() + ": file does not exist");
  EXPECT_FALSE(fs::exists(settingsPath()));
}

TEST_F(SettingsFile, ResetShortcutsKeepsTheOtherMembers) {
  WriteSettings(R"({"dllPath": "/t.dll", "decompress": false, "maxTasks": 0, "shortcuts": []})");
  Result<Config> r = cli_.ResetShortcuts();
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Starts from the defaults and overrides the three members in the file, so only the shortcuts
  // are expected to return to their defaults. The reread then shows that the reset was also saved.
  Config expected = DefaultConfig();
  expected.dllPath = "/t.dll";
  expected.decompress = false;
  expected.maxTasks = 0;
  EXPECT_EQ(*r, expected);
  Result<Config> reread = cli_.LoadConfig();
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(*reread, expected);
}

TEST_F(SettingsFile, UnreadableFileAtStartIsReportedAndLeftAlone) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"{\"dllPath\": ", "Error loading config: parse error at line 1"},
      {R"({"maxTasks": "3"})", "Error loading config: cannot read \"maxTasks\": expected a 64-bit integer, found string\n"},
      {R"({"shortcuts": [{"modifiers": "ALT"}]})",
       "Error loading config: cannot read \"modifiers\": expected a list, found string\n"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.file);
    // A fresh service per case makes the empty config below the result of this file alone.
    CLIService cli;
    ::testing::internal::CaptureStdout();
    cli.Startup(&ctx_);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Compared as a prefix because the first message goes on with the parser's own details; the
    // other two are given up to their line end.
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    EXPECT_FALSE(cli.config().has_value());
    // Startup must not replace a broken file with the defaults, or the user's text would be lost.
    EXPECT_EQ(ReadSettings(), c.file);
  }
}

TEST_F(SettingsFile, ConfigFolderErrors) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // With neither variable set there is no base folder to build a path from.
  Result<std::string> none = cli_.GetConfigPath();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(),
            "could not find user config directory: neither $XDG_CONFIG_HOME nor $HOME are defined");

  ::setenv("HOME", tmp_.c_str(), 1);
  Result<std::string> home = cli_.GetConfigPath();
  ASSERT_TRUE(home.ok());
  EXPECT_EQ(*home, (tmp_ / ".config" / "Orvane" / "settings.json").string());
  // Asking for the path also creates the folder, without any save.
  EXPECT_TRUE(fs::is_directory(tmp_ / ".config" / "Orvane"));

  // Nothing may be created under /proc, not even by root.
  ::setenv("XDG_CONFIG_HOME", "/proc/orvane-test", 1);
  Result<std::string> denied = cli_.GetConfigPath();
  ASSERT_FALSE(denied.ok());
  // Only the text up to the system's reason is fixed, as that reason may differ between machines.
  EXPECT_EQ(denied.error().message().rfind("failed to create config folder: mkdir /proc/orvane-test: ", 0), 0u)
      << denied.error().message();
  Status save = cli_.SaveConfig(DefaultConfig());
  ASSERT_FALSE(save.ok());
  EXPECT_EQ(save.error().message(), denied.error().message());
}

TEST_F(SettingsFile, AnUnusableConfigFolderIsReportedAsSuchAndNothingIsWritten) {
  // A parent that is a file, and a read-only file system (when this
  // machine lets the test mount one).
  fs::create_directories(tmp_ / "ro");
  ASSERT_TRUE(WriteWholeFile((tmp_ / "plain").string(), "x").ok());
  struct Case {
    std::string root;
    std::string prefix;
  };
  std::vector<Case> cases = {
      {(tmp_ / "plain" / "config").string(),
       "open " + (tmp_ / "plain" / "config" / "Orvane" / "settings.json").string() + ": not a directory"},
  };
  // Mounting needs privileges, so the read-only case is added only when the call succeeds.
  // Otherwise the test runs with the first case alone.
  const bool readOnly = ::mount("tmpfs", (tmp_ / "ro").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
  if (readOnly)
    cases.push_back({(tmp_ / "ro" / "config").string(),
                     "failed to create config folder: mkdir " + (tmp_ / "ro" / "config").string() +
                         ": read-only file system"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    ::setenv("XDG_CONFIG_HOME", c.root.c_str(), 1);
    Result<Config> loaded = cli_.LoadConfig();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().message().rfind(c.prefix, 0), 0u) << loaded.error().message();
    // These errors must stay distinct from a missing file, which is the normal state before a
    // first start.
    EXPECT_FALSE(IsNotExist(loaded.error())) << loaded.error().message();
    CLIService cli;
    ::testing::internal::CaptureStdout();
    cli.Startup(&ctx_);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error loading config: " + loaded.error().message() + "\n");
    EXPECT_FALSE(cli.config().has_value());
  }
  EXPECT_EQ(ReadWholeFile((tmp_ / "plain").string()).value(), "x");
  // The mount has to go before TearDown, because a directory that is still a mount point cannot be
  // removed.
  if (readOnly) ::umount2((tmp_ / "ro").c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace orvane
