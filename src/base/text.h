#pragma once
// Small text helpers shared by every layer.

#include <string_view>

namespace quillmore::base {

// `text` without the ASCII white space (space, tab, line breaks, form feed, vertical tab) at
// either end.
inline std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

}  // namespace quillmore::base
