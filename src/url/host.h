#pragma once
// The host parser and host serialisation (domains, IPv4, IPv6, opaque hosts).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmore::url {

// Parses a host and answers it serialised ("[...]" for IPv6, dotted decimal for IPv4); nullopt on
// failure. `is_opaque` is true for URLs whose scheme is not special.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

// Whether a domain's last label (ignoring one trailing dot) is a number, so that it must be read as
// an IPv4 address.
bool ends_in_a_number(std::string_view domain);

}  // namespace quillmore::url
