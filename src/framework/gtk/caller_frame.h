#pragma once
// Which address a page command is judged by. The web-process extension reports two addresses of
// the calling frame: the one its document had when the bridge was put into it (`bound`), and the
// one it has now (`current`, which history.pushState may have moved within the same origin). A
// document's origin never changes, so a current address of another origin means the call came
// through a bridge function left over from an earlier document of that frame: such a call is
// judged by the document it really belongs to.

#include <optional>
#include <string_view>

#include "url/url.h"

namespace quillmore::framework::gtk {

inline std::optional<url::Url> calling_frame_url(std::string_view current, std::string_view bound) {
  auto bound_url = url::Url::parse(bound);
  if (!bound_url) return std::nullopt;
  auto current_url = url::Url::parse(current);
  if (current_url && current_url->origin() == bound_url->origin()) return current_url;
  return bound_url;
}

}  // namespace quillmore::framework::gtk
