#pragma once
// JSON helpers on top of nlohmann-json: JSON-encoded text for page scripts, and compact
// serialisation with sorted or given key order.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::json {

using Json = nlohmann::json;                // objects keep their keys in sorted byte order
using OrderedJson = nlohmann::ordered_json;  // objects keep their keys in insertion order

// A JSON string literal for insertion into a page script: quotation mark, reverse solidus and the
// control characters below U+0020 escaped (\b \f \n \r \t, the others as \u00xx in lower-case
// hex); every other byte copied unchanged. Never fails, whatever the bytes.
std::string encode_string(std::string_view text);

// Compact text of a value, object keys in sorted byte order. Invalid UTF-8 in strings is replaced
// by U+FFFD rather than failing.
std::string dump_sorted(const Json& value);

// Compact text of a value, object keys in the order they were inserted. Invalid UTF-8 is replaced
// as in dump_sorted.
std::string dump_ordered(const OrderedJson& value);

// Whether the arrays and objects of `text` nest more than `limit` levels deep, found by one scan
// without recursion (brackets inside strings do not count), so that text from outside can be
// refused before anything that recurses over a value (a copy, a serialisation) sees it. Text that
// is not JSON gives some answer; its parse fails anyway.
bool nested_deeper_than(std::string_view text, std::size_t limit);

// Parses text; nullopt when it is not JSON (no exception escapes).
std::optional<Json> parse(std::string_view text);

// How deeply the arrays and objects of text from outside (a page's arguments, a file on disk) may
// nest. Values are copied and serialised by recursive code, so text nested thousands of levels
// deep could exhaust the stack; nothing real needs more than a handful of levels.
inline constexpr std::size_t kMaxDepth = 128;

// Parses text from outside: refused, before parsing, when it nests deeper than kMaxDepth
// ("nested deeper than 128 levels"), and when it is not JSON ("not valid JSON").
base::Result<Json> parse_outside_text(std::string_view text);

}  // namespace quillmore::json
