/*
 * Writes Json trees as fixed-layout text and reads members back out of parsed documents. Writing
 * recurses through AppendValue, which appends to one shared string and sends keys and string
 * values alike through AppendString for escaping. Reading starts at ParseJson, which turns the
 * library's exceptions into Error values. The ReadMember overloads then share one pattern: reset
 * the output, look the key up with FindMember, accept absent or null, check the type, and only
 * then convert.
 */
#include "support/fixed_json.h"

#include <limits>

namespace orvane {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t Utf8Length(const std::string& s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n;
  unsigned min;
  unsigned code;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, min = 0x80, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, min = 0x800, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, min = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the continuation bytes without a bounds check of its
  // own.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 yields 0, below
  // 0x800), values past the Unicode range (F4 90 80 80 yields 0x110000) and surrogates (ED A0 80
  // yields 0xD800).
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendString(std::string& out, const std::string& s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&': AppendUnicodeEscape(out, c); break;
        default:
          if (c < 0x20) AppendUnicodeEscape(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t n = Utf8Length(s, i);
    if (n == 0) {
      // A stray byte becomes the replacement character so the file stays readable.
      out += "\\ufffd";
      // Advances a single byte, so decoding resumes at the next one and a valid character after
      // the stray byte survives. A cut-off E2 82 gives two replacement characters.
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  out += '"';
}

// depth is the level of the line v starts on: children go to depth + 1 and the closing bracket
// returns to depth. With two blanks, the 1 in {"a":[1]} is indented by four, its ] by two and the
// final } by none.
void AppendValue(std::string& out, const Json& v, const std::string& indent, int depth) {
  auto newline = [&](int level) {
    out += '\n';
    for (int k = 0; k < level; ++k) out += indent;
  };
  switch (v.type()) {
    case Json::value_t::object: {
      // Without this early return an empty object would be split over two lines by the closing
      // newline.
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendString(out, it.key());
        out += ": ";
        AppendValue(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        AppendValue(out, e, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      return;
    // Numbers and booleans hold nothing to escape, so the library's own text is used.
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      out += v.dump();
      return;
    default:
      out += "null";
      return;
  }
}

// Folds only A to Z, independent of the locale; bytes outside that range must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Drops the library's "[json.exception.parse_error.101] " tag.
std::string ParserMessage(const char* what) {
  std::string text = what;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

}  // namespace

std::string WriteFixedJson(const Json& value, FixedLayout layout) {
  const std::string indent = layout == FixedLayout::Remotes ? "  " : "";
  std::string out;
  AppendValue(out, value, indent, 0);
  return out;
}

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Error(ParserMessage(e.what()));
  }
}

// The pointer refers into object, so it is usable only while object lives and is not changed.
const Json* FindMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* found = nullptr;
  // Runs to the end instead of stopping at the first match: for {"Name":1,"name":2} and the key
  // "name" it returns the 2.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (EqualFold(it.key(), key)) found = &it.value();
  return found;
}

Error WrongType(std::string_view key, const char* expected, const Json& found) {
  return Error("cannot read \"" + std::string(key) + "\": expected " + expected + ", found " + found.type_name());
}

Status ReadMember(const Json& object, std::string_view key, std::string& out) {
  // Cleared before any check, so a failed read does not leave the caller's earlier value behind.
  out.clear();
  const Json* m = FindMember(object, key);
  if (!m || m->is_null()) return Ok();
  if (!m->is_string()) return WrongType(key, "a string", *m);
  out = m->get<std::string>();
  return Ok();
}

Status ReadMember(const Json& object, std::string_view key, bool& out) {
  out = false;
  const Json* m = FindMember(object, key);
  if (!m || m->is_null()) return Ok();
  if (!m->is_boolean()) return WrongType(key, "a boolean", *m);
  out = m->get<bool>();
  return Ok();
}

Status ReadMember(const Json& object, std::string_view key, int64_t& out) {
  out = 0;
  const Json* m = FindMember(object, key);
  if (!m || m->is_null()) return Ok();
  // The library's is_number_integer is also true for unsigned values, so these are excluded here
  // and range-checked below.
  if (m->is_number_integer() && !m->is_number_unsigned()) {
    out = m->get<int64_t>();
    return Ok();
  }
  // The parser stores non-negative integers as unsigned. 9223372036854775807 still fits; one more
  // falls through to the error, as does a fraction such as 1.5.
  if (m->is_number_unsigned() && m->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(m->get<uint64_t>());
    return Ok();
  }
  return WrongType(key, "a 64-bit integer", *m);
}

Status ReadMember(const Json& object, std::string_view key, std::optional<std::vector<std::string>>& out) {
  out.reset();
  const Json* m = FindMember(object, key);
  if (!m || m->is_null()) return Ok();
  if (!m->is_array()) return WrongType(key, "a list", *m);
  std::vector<std::string> list;
  list.reserve(m->size());
  for (const Json& e : *m) {
    // A null element keeps its place as an empty string, so later elements do not shift.
    if (e.is_null()) {
      list.emplace_back();
      continue;
    }
    if (!e.is_string()) return WrongType(key, "a list of strings", e);
    list.push_back(e.get<std::string>());
  }
  // Assigned only once every element has passed, so an error halfway leaves out empty rather than
  // partly filled.
  out = std::move(list);
  return Ok();
}

}  // namespace orvane
