#pragma once
// Address patterns of the permission table, of the form "https://HOST/*": the exact scheme, the
// exact host, the scheme's default port, any path, any query (URL Pattern Standard semantics for
// that form).

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace quillmore::url {

class HostPattern {
 public:
  // nullopt unless `pattern` has the form scheme "://" host "/*".
  static std::optional<HostPattern> parse(std::string_view pattern);

  bool matches(const Url& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;  // as the URL parser serialises it
};

}  // namespace quillmore::url
