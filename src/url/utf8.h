#pragma once
// UTF-8 conversions for the parser: ill-formed sequences become U+FFFD, as a decoder does.

#include <string>
#include <string_view>

namespace quillmore::url::utf8 {

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid(std::string_view text);
// `text` with every ill-formed sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);
std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);
void append(std::string& out, char32_t cp);

}  // namespace quillmore::url::utf8
