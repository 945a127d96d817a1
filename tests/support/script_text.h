#pragma once
// A page script's fixed text with its values: each "{}" of `text` is replaced, in order, by the
// next of `values`, as they are (the caller encodes them). Inserted values are not searched again.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmore::testing {

inline std::string with_values(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  for (std::string_view value : values) {
    const auto at = text.find("{}");
    if (at == std::string_view::npos) break;
    out.append(text.substr(0, at)).append(value);
    text.remove_prefix(at + 2);
  }
  return out.append(text);
}

}  // namespace quillmore::testing
