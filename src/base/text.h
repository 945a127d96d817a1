#pragma once
// Small text helpers shared by every layer. Letters are only ever ASCII here: protocol words,
// host names and key names must not change with the user's locale (a Turkish one lower-cases "I"
// to a dotless i).

#include <algorithm>
#include <string>
#include <string_view>

namespace quillmore::base {

// The ASCII white space: space, tab, line breaks, form feed, vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// `text` without the characters of `space` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view space = kAsciiSpace) {
  const auto begin = text.find_first_not_of(space);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(space);
  return text.substr(begin, end - begin + 1);
}

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quillmore::base
