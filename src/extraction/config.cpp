/*
 * Builds the default settings and converts the settings record to and from JSON. Reading goes
 * through ReadConfig, which calls ReadShortcut for each list entry and reports problems as a
 * Status; the from_json overloads turn the same problems into exceptions. AddMissingShortcuts then
 * brings a loaded record up to the current default table.
 */
#include "extraction/config.h"

#include <stdexcept>

#include "support/fixed_json.h"

namespace orvane {

// AddMissingShortcuts matches on the id alone, so renaming an id here adds a second entry to
// existing files. Keys may repeat when the modifiers differ, as "S" and CTRL with "S" do.
std::vector<Shortcut> GetDefaultShortcuts() {
  using L = std::vector<std::string>;
  return {
      {"toggle_left", "Collapse/Expand Left", L{}, ";"},
      {"toggle_right", "Collapse/Expand Right", L{}, "'"},
      {"toggle_bottom", "Collapse/Expand Bottom", L{}, "/"},
      {"toggle_pma", "Toggle PMA", L{"ALT"}, "R"},
      {"import", "Import Asset", L{"CTRL"}, "I"},
      {"import_local", "Import Local Asset", L{}, "I"},
      {"center", "Center Character", L{}, "C"},
      {"slot_picker", "Slot Picker", L{}, "S"},
      {"next_asset", "Next Asset", L{}, "."},
      {"previous_asset", "Previous Asset", L{}, ","},
      {"next_slot", "Next Slot/Item", L{}, "ArrowDown"},
      {"previous_slot", "Previous Slot/Item", L{}, "ArrowUp"},
      {"media_action", "Play/Pause", L{}, "Space"},
      {"settings", "Open Settings", L{"CTRL"}, "S"},
      {"r_assets", "Remove/Delete Assets (WIP)", L{"ALT"}, "W"},
      {"toggle_visibility", "Toggle Layer Visibility (WIP)", L{}, "V"},
      {"step_forward", "Next Frame", L{}, "ArrowRight"},
      {"step_back", "Previous Frame", L{}, "ArrowLeft"},
  };
}

bool AddMissingShortcuts(Config& config) {
  if (!config.shortcuts) return false;
  bool added = false;
  // With a list holding 16 of the 18 default ids, the other two are appended and the answer is
  // true; a second call adds nothing. Entries already present keep the user's keys, and an empty
  // list receives the whole table.
  for (Shortcut& d : GetDefaultShortcuts()) {
    bool known = false;
    for (const Shortcut& s : *config.shortcuts) known = known || s.id == d.id;
    if (known) continue;
    config.shortcuts->push_back(std::move(d));
    added = true;
  }
  return added;
}

Config DefaultConfig() {
  Config c;
  c.dllPath = "";
  // These differ from the zero values: a missing file gives true and 3, while a file that merely
  // lacks the two members reads as false and 0.
  c.decompress = true;
  c.maxTasks = 3;
  c.shortcuts = GetDefaultShortcuts();
  return c;
}

void to_json(Json& j, const Shortcut& s) {
  j = Json::object();
  j["id"] = s.id;
  j["label"] = s.label;
  j["modifiers"] = s.modifiers ? Json(*s.modifiers) : Json(nullptr);
  j["key"] = s.key;
}

void to_json(Json& j, const Config& c) {
  j = Json::object();
  j["dllPath"] = c.dllPath;
  j["decompress"] = c.decompress;
  j["maxTasks"] = c.maxTasks;
  j["shortcuts"] = c.shortcuts ? Json(*c.shortcuts) : Json(nullptr);
  if (!c.dotnetPath.empty()) j["dotnetPath"] = c.dotnetPath;
}

Status ReadShortcut(const Json& j, Shortcut& out) {
  out = Shortcut{};
  if (j.is_null()) return Ok();
  if (!j.is_object()) return WrongType("shortcuts", "a list of objects", j);
  // The braces run all four reads before the loop looks at them, so the first failure in this
  // order is returned and out may be partly filled.
  for (Status st : {ReadMember(j, "id", out.id), ReadMember(j, "label", out.label),
                    ReadMember(j, "modifiers", out.modifiers), ReadMember(j, "key", out.key)})
    if (!st.ok()) return st;
  return Ok();
}

Status ReadConfig(const Json& j, Config& out) {
  out = Config{};
  if (j.is_null()) return Ok();
  if (!j.is_object()) return Error(std::string("cannot read settings: expected an object, found ") + j.type_name());
  for (Status st : {ReadMember(j, "dllPath", out.dllPath), ReadMember(j, "decompress", out.decompress),
                    ReadMember(j, "maxTasks", out.maxTasks), ReadMember(j, "dotnetPath", out.dotnetPath)})
    if (!st.ok()) return st;
  const Json* list = FindMember(j, "shortcuts");
  // An absent list stays null, which AddMissingShortcuts leaves alone, whereas an empty one is
  // stored and later filled.
  if (!list || list->is_null()) return Ok();
  if (!list->is_array()) return WrongType("shortcuts", "a list", *list);
  std::vector<Shortcut> shortcuts(list->size());
  for (size_t i = 0; i < list->size(); ++i)
    if (Status st = ReadShortcut((*list)[i], shortcuts[i]); !st.ok()) return st;
  // Stored only once every entry has been read, so a bad entry leaves the list null.
  out.shortcuts = std::move(shortcuts);
  return Ok();
}

void from_json(const Json& j, Shortcut& s) {
  // This conversion has no return value, so throwing is its way to report a bad record.
  if (Status st = ReadShortcut(j, s); !st.ok()) throw std::invalid_argument(st.error().message());
}

void from_json(const Json& j, Config& c) {
  if (Status st = ReadConfig(j, c); !st.ok()) throw std::invalid_argument(st.error().message());
}

}  // namespace orvane
