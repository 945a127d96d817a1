#include "url/pattern.h"

#include <algorithm>
#include <cctype>

namespace quillmore::url {

namespace {

bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// A host written literally: no pattern syntax, no user information, no port.
bool is_literal_host(std::string_view host) {
  if (host.empty()) return false;
  bool bracketed = host.front() == '[' && host.back() == ']';
  for (char c : host) {
    switch (c) {
      case '/': case '\\': case '?': case '#': case '@': case '*': case '{': case '}': case '(':
      case ')': case '+': case ' ':
        return false;
      case ':':
        if (!bracketed) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<HostPattern> HostPattern::parse(std::string_view pattern) {
  std::size_t separator = pattern.find("://");
  if (separator == std::string_view::npos || pattern.size() < separator + 5) return std::nullopt;
  if (pattern.substr(pattern.size() - 2) != "/*") return std::nullopt;
  std::string_view scheme = pattern.substr(0, separator);
  std::string_view host = pattern.substr(separator + 3, pattern.size() - separator - 5);
  if (!is_scheme(scheme) || !is_literal_host(host)) return std::nullopt;

  // The URL parser decides how the host is written (case, IDNA, IPv4 and IPv6 forms), so that the
  // comparison in matches() is between two hosts serialised the same way.
  std::string address = std::string(scheme) + "://" + std::string(host) + "/";
  std::optional<Url> url = Url::parse(address);
  if (!url || !url->has_host() || url->port_number() || !url->username().empty() ||
      !url->password().empty() || url->pathname() != "/") {
    return std::nullopt;
  }
  HostPattern result;
  result.text_ = std::string(pattern);
  result.scheme_ = url->scheme();
  result.host_ = url->hostname();
  return result;
}

bool HostPattern::matches(const Url& url) const {
  // The parser drops a scheme's default port, so any port left on the URL is another one.
  return url.scheme() == scheme_ && url.has_host() && url.hostname() == host_ &&
         !url.port_number().has_value() && url.pathname().starts_with('/');
}

}  // namespace quillmore::url
