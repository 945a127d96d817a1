#pragma once
// Unicode Normalization Form C over code points, for domain processing.

#include <string>

namespace quillmore::url::unicode {

std::u32string to_nfc(const std::u32string& text);

}  // namespace quillmore::url::unicode
