#pragma once
// Percent-encoding and -decoding over UTF-8 bytes.

#include <string>
#include <string_view>

namespace quillmore::url {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// True when the byte is percent-encoded in `set` (every byte above 0x7E is, in every set).
bool in_encode_set(unsigned char byte, EncodeSet set);
void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view bytes, EncodeSet set);
std::string percent_decode(std::string_view text);

}  // namespace quillmore::url
