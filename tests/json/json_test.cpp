/*
 * Checks the JSON helpers: encode_string's escaping, the sorted and ordered dump forms, the
 * bracket-depth pre-check and the parsers built on it. encode_string escapes only what JSON
 * requires and copies every other byte, invalid UTF-8 included, while dump_sorted and dump_ordered
 * replace invalid UTF-8 with U+FFFD instead of throwing. parse_outside_text first refuses text
 * nested deeper than kMaxDepth, as nested_deeper_than counts it, and otherwise gives what parse
 * gives. parse reports any text that is not one complete JSON value as nullopt rather than
 * throwing.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmore::json {
namespace {

// `name` labels a failing case in the output.
struct EncodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(EncodeString, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const EncodeCase cases[] = {
      {"empty", "", R"("")"},
      {"plain", "hello", R"("hello")"},
      {"quotation mark", "say \"hi\"", R"("say \"hi\"")"},
      {"reverse solidus", "a\\b", R"("a\\b")"},
      {"solidus stays", "</script>", R"("</script>")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"other controls in lower-case hex", "\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
      {"space is not a control", " ", R"(" ")"},
      {"DEL copied", "\x7f", "\"\x7f\""},
      {"non-ASCII copied", "Grüße 日本", "\"Grüße 日本\""},
      {"U+2028 and U+2029 copied", "a\u2028b\u2029c", "\"a\u2028b\u2029c\""},
      {"lone continuation byte copied", "a\x80z", "\"a\x80z\""},
      {"truncated sequence at the end copied", "ab\xe2\x82", "\"ab\xe2\x82\""},
      {"invalid lead bytes copied", "\xff\xfe\xc0\xaf", "\"\xff\xfe\xc0\xaf\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_string(c.input), c.expected) << c.name;
  }
}

TEST(EncodeString, ResultParsesBackToTheInputForValidUtf8) {
  std::string all_ascii;
  // Every byte from 0x00 to 0x7f, NUL included, then two-, three- and four-byte UTF-8 characters,
  // so the round trip covers each escape form and multibyte copying.
  for (int byte = 0; byte < 0x80; ++byte) all_ascii.push_back(static_cast<char>(byte));
  all_ascii += "é€😀";
  auto parsed = parse(encode_string(all_ascii));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->get<std::string>(), all_ascii);
}

TEST(Dump, SortedUsesByteOrderAndOrderedKeepsInsertionOrder) {
  Json sorted;
  OrderedJson ordered;
  for (const char* key : {"b", "a", "B", "_", "aa", "Z"}) {
    sorted[key] = 1;
    ordered[key] = 1;
  }
  // Keys are compared byte by byte: "B" (0x42) and "Z" (0x5A) come before "_" (0x5F), which comes
  // before the lower-case keys, and "a" precedes "aa" as its prefix.
  EXPECT_EQ(dump_sorted(sorted), R"({"B":1,"Z":1,"_":1,"a":1,"aa":1,"b":1})");
  EXPECT_EQ(dump_ordered(ordered), R"({"b":1,"a":1,"B":1,"_":1,"aa":1,"Z":1})");
}

TEST(Dump, NestedValuesAreCompactAndSortedAtEveryLevel) {
  // Empty containers print as {} and [], no spaces are added, and the inner object is sorted too,
  // "x" before "y".
  Json value = {{"z", {{"y", {1, 2.5, nullptr}}, {"x", true}}}, {"a", Json::object()}, {"m", Json::array()}};
  EXPECT_EQ(dump_sorted(value), R"({"a":{},"m":[],"z":{"x":true,"y":[1,2.5,null]}})");

  // Insertion order holds inside nested objects as well: "y" before "x" and "d" before "c".
  OrderedJson ordered = {{"z", {{"y", "1"}, {"x", false}}}, {"a", {{"d", 0}, {"c", -1}}}};
  EXPECT_EQ(dump_ordered(ordered), R"({"z":{"y":"1","x":false},"a":{"d":0,"c":-1}})");
}

TEST(Dump, WritesNonAsciiAsUtf8AndEscapesControls) {
  // é and U+2028 are written as raw UTF-8, while the quote, backslash, line feed and 0x01 are
  // escaped.
  Json value = {{"text", "é\u2028\"\\\n\x01"}};
  EXPECT_EQ(dump_sorted(value), "{\"text\":\"é\u2028\\\"\\\\\\n\\u0001\"}");
}

TEST(Dump, ReplacesInvalidUtf8InsteadOfThrowing) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The literal is split after \xff because a C++ hex escape runs on through hex digits and "e"
  // would otherwise join it; the key "bad\xc3" ends in a lead byte with nothing after it.
  Json sorted = {{"title", "ok\xff" "end"}, {"bad\xc3", 1}};
  std::string text;
  ASSERT_NO_THROW(text = dump_sorted(sorted));
  // Each invalid byte becomes the three bytes of U+FFFD, in keys and values alike, and the
  // repaired key still sorts before "title".
  EXPECT_EQ(text, "{\"bad" + replacement + "\":1,\"title\":\"ok" + replacement + "end\"}");

  OrderedJson ordered = {{"body", "\x80"}};
  ASSERT_NO_THROW(text = dump_ordered(ordered));
  EXPECT_EQ(text, "{\"body\":\"" + replacement + "\"}");
}

TEST(NestedDeeperThan, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  // The result is true once the depth of open [ and { outside strings exceeds the limit: "[[1]]"
  // reaches depth 2, so it is deeper than 1 but not than 2, and "[]" is already deeper than 0.
  const Case cases[] = {
      {"[[1]]", 2, false},
      {"[[1]]", 1, true},
      {R"({"a":{"b":[]}})", 3, false},
      {R"({"a":{"b":[{}]}})", 3, true},
      {"[],[],[],[]", 1, false},  // siblings, not nesting
      {"42", 0, false},
      {"[]", 0, true},
      {R"(["[[[{{{"])", 1, false},
      {R"(["\"[[[","{{"])", 1, false},  // an escaped quote does not end the string
      {R"(["\\",[[]]])", 2, true},      // an escaped backslash does: the brackets after it count
      {"]]]]]][[", 1, true},             // stray closers never make room for more
  };
  for (const auto& c : cases) EXPECT_EQ(nested_deeper_than(c.text, c.limit), c.deeper) << c.text << " / " << c.limit;
}

TEST(ParseOutsideText, RefusesTextNestedDeeperThanTheLimitAndTextThatIsNotJson) {
  // Exactly kMaxDepth levels, the most allowed; one more enclosing pair gives the first refused
  // depth.
  const std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  ASSERT_TRUE(parse_outside_text(deepest).ok());
  // An accepted text yields the same value as parse does.
  EXPECT_EQ(parse_outside_text(R"({"a": [1]})").value(), parse(R"({"a": [1]})").value());
  struct Case {
    std::string text;
    std::string error;
  };
  // An unclosed object and an empty text pass the depth check and then fail as invalid JSON, with
  // their own message.
  const Case cases[] = {
      {"[" + deepest + "]", "nested deeper than 128 levels"},
      {std::string(100000, '{'), "nested deeper than 128 levels"},  // refused before a parser sees it
      {"{", "not valid JSON"},
      {"", "not valid JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_outside_text(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 20);
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(Parse, AcceptsJsonTextsOfEveryKind) {
  // Whitespace around the top-level value is allowed.
  auto object = parse(R"( {"b": [1, "two", null], "a": {"c": false}} )");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ((*object)["b"][1], "two");
  EXPECT_EQ(dump_sorted(*object), R"({"a":{"c":false},"b":[1,"two",null]})");

  // A bare scalar is a complete JSON text on its own.
  for (const char* scalar : {"null", "0", "-1.5e3", "\"text\"", "true"}) {
    EXPECT_TRUE(parse(scalar).has_value()) << scalar;
  }
}

TEST(Parse, ReturnsNulloptForTextThatIsNotJson) {
  // Each must give nullopt: trailing commas, single quotes, missing separators and trailing
  // content break the grammar, 1e999 exceeds a double's range, a raw control byte or 0xff inside a
  // string is refused, the seven-character string keeps its NUL because its length is given, and
  // 100000 unclosed brackets must fail like the rest.
  const std::string rejected[] = {
      "",
      "   ",
      "{",
      "{\"a\":1,}",
      "[1 2]",
      "{'a':1}",
      "nul",
      "1 2",
      "{\"a\":1} trailing",
      "\"unterminated",
      "\"bad byte \xff\"",
      "\"raw control \x01\"",
      "1e999",
      std::string("{\"a\":\0}", 7),
      std::string(100000, '['),
  };
  for (const auto& text : rejected) {
    std::optional<Json> result;
    // The assignment sits inside EXPECT_NO_THROW so a throw is reported as a failure instead of
    // ending the test; the label is cut to 40 characters.
    EXPECT_NO_THROW(result = parse(text)) << text.substr(0, 40);
    EXPECT_FALSE(result.has_value()) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace quillmore::json
