#pragma once
// URLs after the WHATWG URL Standard: the basic URL parser (with and without a base), the
// serialisation, the getters of the URL API, and origins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmore::url {

// The origin of a URL: a tuple (scheme, host, port) or an opaque origin. An opaque origin is equal
// to no other origin, not even to another opaque one.
class Origin {
 public:
  static Origin opaque();
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_; }
  // "null" for an opaque origin, else scheme "://" host [":" port].
  std::string serialize() const;
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;  // serialised host
  std::optional<std::uint16_t> port_;
};

class Url {
 public:
  // The basic URL parser; nullopt on failure. With `base`, relative input resolves against it.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  // The URL serializer (href), and the getters of the URL API.
  std::string href() const;
  std::string protocol() const;   // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;       // hostname, then ":" and the port when there is one
  std::string hostname() const;
  std::string port() const;       // "" when the port is null
  std::string pathname() const;
  std::string search() const;     // "" or "?" and the query
  std::string hash() const;       // "" or "#" and the fragment

  const std::string& scheme() const { return scheme_; }  // lower case, without ":"
  std::optional<std::uint16_t> port_number() const { return port_; }
  // The port, or the scheme's default port when the port is null.
  std::optional<std::uint16_t> effective_port() const;
  bool has_host() const { return host_.has_value(); }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  const std::vector<std::string>& path_segments() const { return path_; }

  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host; "" is the empty host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The scheme's default port (ftp 21, http 80, https 443, ws 80, wss 443), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The Standard's domain to ASCII (UTS 46 over our own Unicode tables, with the Standard's flags); nullopt on
// failure. `be_strict` is false everywhere the URL parser uses it.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace quillmore::url
