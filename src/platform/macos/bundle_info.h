#pragma once
// The bundle information file of an installed copy: what makes a run an application bundle's on
// Linux. packaging/install writes it beside the program as "bundle-info.json", one JSON object:
//
//   {"identifier": "com.vantorelle.quillmore.desktop", "name": "Quillmore", "desktopEntry": "quillmore"}
//
//   identifier    the application identifier (reverse domain name: letters, digits, "-", parts
//                 separated by single dots)
//   name          the application's name as the desktop shows it (1 to 255 bytes of UTF-8)
//   desktopEntry  the name of the installed desktop entry without ".desktop" (letters, digits,
//                 "-", "_", "."), which the notification service uses to find the application
//
// Other keys are ignored. A program run from the build tree has no such file and takes the
// non-bundle paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::platform::macos {

inline constexpr std::string_view kBundleInfoFileName = "bundle-info.json";
inline constexpr std::string_view kPlatformLogTarget = "desktop_platform::macos";

struct BundleInfo {
  std::string identifier;
  std::string name;
  std::string desktop_entry;
};

// Reads and checks one bundle information file; the error names the file and what is wrong.
base::Result<BundleInfo> read_bundle_info(const std::filesystem::path& file);

// The folder of the running executable, symbolic links resolved; empty when it cannot be told.
std::filesystem::path executable_dir();

// The bundle information beside the running executable, read once per process. Nothing when there
// is no file; a file that cannot be read or is malformed is logged as an error (once) and also
// means nothing.
std::optional<BundleInfo> installed_bundle();

}  // namespace quillmore::platform::macos
