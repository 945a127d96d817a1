// The key-value store's file: content that opens saves to the same JSON, and the saved file
// reopens and saves again to the very same bytes. A file that does not open stays as it was.

#include <fstream>
#include <iterator>

#include "base/clock.h"
#include "framework/plugins/store/store.h"
#include "fuzz_support.h"
#include "json/json.h"

using namespace quillmore;
using framework::plugins::KeyValueStore;

namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the file and saves it at once; the saved text, or nullopt when it did not open.
std::optional<std::string> open_and_save(const std::filesystem::path& file) {
  // Nothing is changed, so the auto-save never waits on the clock.
  static base::ManualClock clock;
  auto store = KeyValueStore::open(file, clock);
  if (!store) {
    fuzz::check_utf8(store.error(), "an error is UTF-8");
    return std::nullopt;
  }
  auto saved = (*store)->save();
  fuzz::check(bool(saved), "an opened store saves", saved ? "" : saved.error());
  return read_file(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  const auto folder = fuzz::scratch_folder() / "store";
  const auto file = folder / "settings.json";
  std::filesystem::create_directories(folder);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));

  auto first = open_and_save(file);
  if (!first) {
    fuzz::check(read_file(file) == text, "a file that does not open stays as it was");
    return 0;
  }
  auto content = json::parse(text);
  auto saved = json::parse(*first);
  fuzz::check(saved.has_value(), "the saved file is JSON", *first);
  // An empty file is an empty store.
  if (content) fuzz::check(*saved == *content, "saved content is what was loaded", *first);
  auto second = open_and_save(file);
  fuzz::check(second.has_value() && *second == *first, "saved content reopens unchanged", *first);
  return 0;
}
