// The application's own JSON files are written with a fixed layout, byte for
// byte as older builds wrote them, and read leniently.
//
// Writing: members stay in the order the Json value holds them (build records
// with their keys in declared order), every member and array element sits on
// a line of its own, a key is followed by ": ", empty arrays and objects stay
// "[]" and "{}", the characters <, > and & inside strings become \u003c,
// \u003e and \u0026, and the text does not end with a line break.
//   FixedLayout::Settings  settings.json: no indentation at all.
//   FixedLayout::Remotes   remotes.json: two blanks per level.
// Null and empty lists are the caller's choice: a list that holds nothing is
// written as [] when the Json holds an empty array and as null when it holds
// null (remotes.json writes absent lists as null; settings.json writes the
// default shortcut modifiers as []).
//
// Reading: ParseJson for the text, then FindMember / ReadMember for members,
// which match keys without regard to ASCII letter case (the last of several
// matching members wins) and skip unknown members. An absent or null member
// leaves the zero value; a member of the wrong type is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace orvane {

enum class FixedLayout {
  Settings,  // one member or element per line, no indentation
  Remotes,   // one member or element per line, two-blank indentation
};

std::string WriteFixedJson(const Json& value, FixedLayout layout);

// Parses a whole document; the error text is the parser's message.
Result<Json> ParseJson(std::string_view text);

// The member of object whose key equals key ignoring ASCII case, or nullptr
// (also when object is not an object).
const Json* FindMember(const Json& object, std::string_view key);

// Zero value when absent or null; error when the member has another type.
Status ReadMember(const Json& object, std::string_view key, std::string& out);
Status ReadMember(const Json& object, std::string_view key, bool& out);
Status ReadMember(const Json& object, std::string_view key, int64_t& out);
// An absent or null list reads as std::nullopt; an empty array as an empty list.
Status ReadMember(const Json& object, std::string_view key, std::optional<std::vector<std::string>>& out);

// The error for a member or element whose JSON type does not fit.
Error WrongType(std::string_view key, const char* expected, const Json& found);

}  // namespace orvane
