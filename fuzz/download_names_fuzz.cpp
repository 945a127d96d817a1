// Download names: whatever a download suggests, the cleaned name is one plain file name of the
// Downloads folder (not empty, no "/", not "." or ".."), UTF-8, and numbering keeps it so.

#include "fuzz_support.h"
#include "window/download_names.h"

using namespace quillmore;

namespace {

void check_plain(const std::string& name) {
  fuzz::check(!name.empty(), "a name is not empty");
  fuzz::check(name.find('/') == std::string::npos, "a name has no slash", name);
  fuzz::check(name.find('\0') == std::string::npos, "a name has no NUL", name);
  fuzz::check(name != "." && name != "..", "a name is not a dot folder", name);
  fuzz::check_utf8(name, "a name is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto cleaned = window::clean_file_name(text);
  check_plain(cleaned);
  // Leading white space that leading dots hid is trimmed by a second cleaning, so cleaning again
  // may only take characters off the front, or leave nothing and fall back.
  const auto again = window::clean_file_name(cleaned);
  fuzz::check(again == window::kFallbackFileName || cleaned.ends_with(again),
              "cleaning a clean name only takes off its front", cleaned);
  check_plain(window::numbered_file_name(cleaned, 2));
  check_plain(window::numbered_file_name(cleaned, window::kLastFileNumber));

  // The same text as the destination a web view proposes, and as the address of the download.
  auto [proposed, address] = fuzz::split(text, '\n');
  static const auto fallback = url::Url::parse("https://app.quillmore.example/files/");
  auto url = url::Url::parse(address, &*fallback);
  const auto suggested = window::suggested_file_name(std::filesystem::path(std::string(proposed)), url ? *url : *fallback);
  fuzz::check_utf8(suggested, "a suggested name is UTF-8");
  check_plain(window::clean_file_name(suggested));
  return 0;
}
