#include "json/json.h"

#include <fmt/format.h>

#include <exception>

namespace quillmore::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Strings in our values can carry bytes from outside (page texts, file names). Replacing invalid
// sequences keeps serialisation total instead of throwing halfway through a record.
constexpr auto kOnInvalidUtf8 = nlohmann::json::error_handler_t::replace;

}  // namespace

std::string encode_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHexDigits[byte >> 4]);
          out.push_back(kHexDigits[byte & 0xF]);
        } else {
          // Everything else, including DEL, U+2028 and bytes that are not valid UTF-8, is copied:
          // the result only has to be a valid literal for the script parser, not ASCII.
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string dump_sorted(const Json& value) { return value.dump(-1, ' ', false, kOnInvalidUtf8); }

std::string dump_ordered(const OrderedJson& value) { return value.dump(-1, ' ', false, kOnInvalidUtf8); }

bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // whatever is escaped, it neither ends the string nor opens anything
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

std::optional<Json> parse(std::string_view text) {
  try {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    // allow_exceptions=false covers syntax errors; this guards the rest (allocation) so that no
    // exception leaves the module.
    return std::nullopt;
  }
}

base::Result<Json> parse_outside_text(std::string_view text) {
  if (nested_deeper_than(text, kMaxDepth)) return base::error(fmt::format("nested deeper than {} levels", kMaxDepth));
  auto parsed = parse(text);
  if (!parsed) return base::error("not valid JSON");
  return std::move(*parsed);
}

}  // namespace quillmore::json
