#pragma once
// Punycode (RFC 3492) for single labels, without the "xn--" prefix and without length limits.

#include <optional>
#include <string>
#include <string_view>

namespace quillmore::url::punycode {

// nullopt when the encoding would overflow.
std::optional<std::string> encode(std::u32string_view label);

// nullopt for anything that is not well-formed Punycode (including non-ASCII input).
std::optional<std::u32string> decode(std::string_view encoded);

}  // namespace quillmore::url::punycode
