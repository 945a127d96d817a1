// The URL parser: whatever parses serialises to a text that parses again to the same text, alone
// and relative to a base, and keeps its origin.

#include "fuzz_support.h"
#include "url/url.h"

using namespace quillmore;

namespace {

void check_round_trip(const url::Url& parsed) {
  const std::string href = parsed.href();
  fuzz::check_utf8(href, "a serialisation is UTF-8");
  auto again = url::Url::parse(href);
  fuzz::check(again.has_value(), "a serialisation parses", href);
  fuzz::check(again->href() == href, "a serialisation parses to itself", href + " -> " + again->href());
  fuzz::check(again->origin() == parsed.origin() || parsed.origin().is_opaque(), "the origin survives", href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::as_text(data, size);
  if (auto parsed = url::Url::parse(input)) check_round_trip(*parsed);
  static const auto base = url::Url::parse("https://user:pw@app.quillmore.example:8443/a/b/c?q=1#f");
  if (auto relative = url::Url::parse(input, &*base)) check_round_trip(*relative);
  static const auto opaque_base = url::Url::parse("quillmore://inbox/a/b?x");
  if (auto relative = url::Url::parse(input, &*opaque_base)) check_round_trip(*relative);
  return 0;
}
