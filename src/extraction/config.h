// The settings record kept in settings.json: the extraction tool's path, two
// stored extraction defaults and the keyboard shortcut table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace orvane {

struct Shortcut {
  std::string id;     // action id, e.g. "toggle_pma"
  std::string label;  // shown in the settings dialog
  // Zero or more of "CTRL", "SHIFT", "ALT", "CMD", "WIN"; absent (null) only
  // when a hand-edited file leaves the member out.
  std::optional<std::vector<std::string>> modifiers;
  std::string key;  // one character (letters upper case) or a key name such as "ArrowDown"

  bool operator==(const Shortcut&) const = default;
};

struct Config {
  std::string dllPath;  // handed to dotnet as its first argument
  bool decompress = false;
  int64_t maxTasks = 0;
  // Null when the file has no list; the page then receives null too.
  std::optional<std::vector<Shortcut>> shortcuts;
  // The .NET host that runs the tool; empty: "dotnet" from the search path.
  // Written only when set, so files of users who never set it keep their bytes.
  std::string dotnetPath;

  bool operator==(const Config&) const = default;
};

// Appends, in table order, the default shortcuts whose ids the record's
// list lacks; a record without a list is left alone. Answers whether any
// was added.
bool AddMissingShortcuts(Config& config);

// The default shortcuts in table order; a fresh list on every call.
std::vector<Shortcut> GetDefaultShortcuts();

// What a first start writes: no tool path, decompress on, 3 tasks, the defaults.
Config DefaultConfig();

// Members in declared order; absent lists as null.
void to_json(Json& j, const Shortcut& s);
void to_json(Json& j, const Config& c);

// Keys matched without regard to case, unknown members skipped, absent or
// null members left at their zero values; a member of the wrong type fails.
Status ReadShortcut(const Json& j, Shortcut& out);
Status ReadConfig(const Json& j, Config& out);

// For records arriving over the bridge: throws on the errors ReadConfig reports.
void from_json(const Json& j, Shortcut& s);
void from_json(const Json& j, Config& c);

}  // namespace orvane
