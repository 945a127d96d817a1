#include "links/link_policy.h"

namespace quillmore::links {

std::string_view trimslash(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool navigation_handler(const framework::AppHandle&, const config::Flavour&, const url::Url&) {
  // filled in with the link policy
  return true;
}

framework::NewWindowResponse new_window_handler(const framework::AppHandle&, const url::Url&,
                                                const framework::WindowFeatures&) {
  // filled in with the link policy
  return framework::NewWindowResponse::deny();
}

void page_load_handler(const framework::AppHandle&, const framework::Window&, const url::Url&,
                       framework::PageLoadEvent) {
  // filled in with the link policy
}

}  // namespace quillmore::links
