// The reader of the shell's configuration section: a section it accepts has addresses that are
// whole URLs, and every error is UTF-8.

#include "config/flavour.h"
#include "fuzz_support.h"
#include "json/json.h"

using namespace quillmore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto section = json::parse(fuzz::as_text(data, size));
  if (!section) return 0;
  auto flavour = config::read_flavour(*section);
  if (!flavour) {
    fuzz::check_utf8(flavour.error(), "an error is UTF-8");
    return 0;
  }
  std::vector<url::Url> urls = flavour->extra_origins;
  urls.push_back(flavour->app_url);
  for (const auto& address : urls) {
    auto again = url::Url::parse(address.href());
    fuzz::check(again && *again == address, "an accepted address is a URL", address.href());
  }
  fuzz::check_utf8(flavour->flavour, "the flavour is UTF-8");
  return 0;
}
