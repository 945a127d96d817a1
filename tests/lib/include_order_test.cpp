// The shell's modules depend one way, bottom-up in the order docs/architecture.md writes down; the
// shell reaches the desktop only through the framework (and the application only through its
// handles), and the framework knows nothing of the shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace quillmore::testing {
namespace {

namespace fs = std::filesystem;

// Bottom-up: a module may include itself and those before it. Files directly under src/ (lib.cpp,
// main.cpp) sit above them all.
constexpr std::array<std::string_view, 18> kShellOrder = {
    "process", "config", "trace", "state", "native", "notify", "push", "autostart", "tray",
    "permission", "window", "links", "commands", "updater", "menu", "launch", "install",
    "",  // src/lib.cpp and src/main.cpp
};

// The layers below the shell (docs/architecture.md, Layers); everything else under src/ is the shell's.
constexpr std::array<std::string_view, 7> kLowerLayers = {
    "base", "url", "log", "json", "desktop_notify", "framework", "platform",
};

// The first folder of a path under src/ ("" for a file directly there).
std::string top_folder(const fs::path& relative) {
  return std::distance(relative.begin(), relative.end()) > 1 ? relative.begin()->string() : "";
}

std::optional<std::size_t> shell_rank(const std::string& folder) {
  const auto found = std::find(kShellOrder.begin(), kShellOrder.end(), folder);
  if (found == kShellOrder.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kShellOrder.begin());
}

bool is_source(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".in";
}

TEST(IncludeOrder, ShellModulesDependDownwardAndFrameworkKnowsNoShell) {
  const fs::path src = fs::path(QUILLMORE_SOURCE_DIR) / "src";
  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::regex desktop_toolkit(R"(^\s*#\s*include\s*<(gtk/|gdk/|webkit2/|libayatana))");
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file() || !is_source(entry.path())) continue;
    ++files;
    const fs::path relative = entry.path().lexically_relative(src);
    const std::string folder = top_folder(relative);
    const std::optional<std::size_t> own_rank = shell_rank(folder);
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string where = relative.string() + ":" + std::to_string(number) + ": ";
      std::smatch match;
      if (own_rank && std::regex_search(line, desktop_toolkit)) {
        ADD_FAILURE() << where << line << "\n  the shell reaches GTK and WebKit only through the framework";
      }
      if (own_rank && line.find("framework::detail") != std::string::npos) {
        ADD_FAILURE() << where << line << "\n  the shell holds the application by its handles, never by the framework's internals";
      }
      if (!std::regex_search(line, match, quoted)) continue;
      const fs::path included(match[1].str());
      // "lib.h" is the top of the shell; a bare name elsewhere is a file of the includer's own folder.
      const std::string included_folder = top_folder(included);
      const std::optional<std::size_t> included_rank =
          included_folder.empty() && included != "lib.h" ? std::nullopt : shell_rank(included_folder);
      if (!included_rank) continue;
      if (folder == "framework") {
        ADD_FAILURE() << where << line << "\n  the framework includes no shell header";
      } else if (own_rank && *included_rank > *own_rank) {
        ADD_FAILURE() << where << line << "\n  shell module '" << folder << "' includes '"
                      << (included_folder.empty() ? "lib" : included_folder)
                      << "', which sits above it in the order of docs/architecture.md";
      }
    }
  }
  EXPECT_GT(files, 0u) << "no sources found under " << src;
}

// A shell folder missing from the order would be skipped above without a word.
TEST(IncludeOrder, EveryFolderWithSourcesIsAShellModuleInTheOrderOrALowerLayer) {
  const fs::path src = fs::path(QUILLMORE_SOURCE_DIR) / "src";
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    const std::string folder = entry.path().filename().string();
    const bool has_sources =
        std::any_of(fs::recursive_directory_iterator(entry.path()), fs::recursive_directory_iterator(),
                    [](const fs::directory_entry& file) { return is_source(file.path()); });
    if (!has_sources) continue;
    ++folders;
    const bool lower_layer = std::find(kLowerLayers.begin(), kLowerLayers.end(), folder) != kLowerLayers.end();
    EXPECT_TRUE(lower_layer || shell_rank(folder))
        << "src/" << folder << " is neither a layer below the shell nor a shell module in the order of "
        << "docs/architecture.md: add it to kShellOrder (or kLowerLayers) here";
  }
  EXPECT_GT(folders, kLowerLayers.size()) << "no shell folders found under " << src;
}

}  // namespace
}  // namespace quillmore::testing
