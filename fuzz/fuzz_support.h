#pragma once
// What the fuzz targets share: the input as text, a scratch folder of this process, and a check
// that stops the run (and so makes libFuzzer keep the input) when a property does not hold.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "url/utf8.h"

namespace quillmore::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "property broken: %s\n  %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

inline void check_utf8(std::string_view text, const char* what) { check(url::utf8::is_valid(text), what, text); }

// A folder of this process's own in the temporary folder (libFuzzer may run several processes at
// once), removed at a normal exit. Atomic writes flush to disk, so with TMPDIR in memory, as
// scripts/fuzz sets it, a target saves files some fifty times as often in the same time.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("quillmore-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return path;
  }();
  return folder;
}

// The input split at the first `separator`: what comes before it and what comes after (all of it
// and nothing when there is none).
inline std::pair<std::string_view, std::string_view> split(std::string_view text, char separator) {
  auto at = text.find(separator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace quillmore::fuzz
