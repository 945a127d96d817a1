// Deep links: the route a link leads to stays inside the dashboard (a path of its own origin, never
// a scheme-relative "//host" or "/\host"), and is UTF-8 without control characters.

#include <algorithm>

#include "fuzz_support.h"
#include "links/deep_links.h"

using namespace quillmore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto link = url::Url::parse(fuzz::as_text(data, size));
  if (!link) return 0;
  auto route = links::deep_link_route(*link);
  if (!route) return 0;
  fuzz::check(route->starts_with('/'), "a route is a path", *route);
  fuzz::check(!route->starts_with("//") && !route->starts_with("/\\"), "a route stays on the dashboard", *route);
  fuzz::check_utf8(*route, "a route is UTF-8");
  fuzz::check(std::none_of(route->begin(), route->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
              "a route has no control characters", *route);
  // The page's bridge resolves the route against the dashboard's address: it must stay there.
  static const auto dashboard = url::Url::parse("https://app.quillmore.example/");
  auto target = url::Url::parse(*route, &*dashboard);
  fuzz::check(target && target->origin() == dashboard->origin(), "a route resolves on the dashboard", *route);
  return 0;
}
