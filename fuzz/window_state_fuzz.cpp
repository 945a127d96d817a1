// The window-state file: what loads saves and loads again unchanged, and the saved file loads the
// same however often it is saved.

#include <fstream>

#include "framework/plugins/window_state/window_state.h"
#include "fuzz_support.h"

using namespace quillmore;
using framework::plugins::load_window_state;
using framework::plugins::save_window_state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto folder = fuzz::scratch_folder() / "window-state";
  const auto file = folder / ".window-state.json";
  const auto copy = folder / "again" / ".window-state.json";
  std::filesystem::create_directories(folder);
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  const auto loaded = load_window_state(file);
  for (const auto& [label, geometry] : loaded) {
    fuzz::check(geometry.width > 0 && geometry.height > 0, "a restored size is positive", label);
  }
  auto saved = save_window_state(copy, loaded);
  fuzz::check(bool(saved), "a loaded state saves", saved ? "" : saved.error());
  fuzz::check(load_window_state(copy) == loaded, "saved state reopens unchanged");
  return 0;
}
