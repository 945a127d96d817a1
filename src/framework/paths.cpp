#include "framework/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "base/file.h"

namespace quillmore::framework {

PathResolver::Env PathResolver::process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

PathResolver::PathResolver(std::string identifier, Env env) : identifier_(std::move(identifier)), env_(std::move(env)) {
  if (!env_) env_ = process_env();
}

// The XDG rules ignore relative values, as if the variable were unset.
std::optional<std::string> PathResolver::absolute_env(std::string_view name) const {
  auto value = env_(name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

base::Result<std::filesystem::path> PathResolver::home_dir() const {
  auto home = absolute_env("HOME");
  if (!home) return base::error("no home folder ($HOME is unset or not absolute)");
  return std::filesystem::path(*home);
}

base::Result<std::filesystem::path> PathResolver::app_data_dir() const {
  if (identifier_.empty()) return base::error("the application has no identifier");
  if (auto data = absolute_env("XDG_DATA_HOME")) return std::filesystem::path(*data) / identifier_;
  auto home = home_dir();
  if (!home) return base::error(home.error());
  return *home / ".local" / "share" / identifier_;
}

base::Result<std::filesystem::path> PathResolver::config_dir() const {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return std::filesystem::path(*config);
  auto home = home_dir();
  if (!home) return base::error(home.error());
  return *home / ".config";
}

base::Result<std::filesystem::path> PathResolver::cache_dir() const {
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return std::filesystem::path(*cache);
  auto home = home_dir();
  if (!home) return base::error(home.error());
  return *home / ".cache";
}

base::Result<std::filesystem::path> PathResolver::autostart_dir() const {
  auto config = config_dir();
  if (!config) return config;
  return *config / "autostart";
}

base::Result<std::filesystem::path> PathResolver::download_dir() const {
  auto home = home_dir();
  if (!home) return base::error(home.error());
  // user-dirs.dirs holds shell-style lines: XDG_DOWNLOAD_DIR="$HOME/Downloads"
  if (auto config = config_dir()) {
    // A file that cannot be read names no folder, as one that is not there.
    auto text = base::read_file_if_present(*config / "user-dirs.dirs");
    std::istringstream in(text && text->has_value() ? **text : std::string());
    std::string line;
    static constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(key.size());
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (value.rfind("$HOME", 0) == 0) {
        std::string rest = value.substr(5);
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        return rest.empty() ? *home : *home / rest;
      }
      if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    }
  }
  return *home / "Downloads";
}

std::filesystem::path PathResolver::temp_dir() const {
  auto tmp = env_("TMPDIR");
  if (tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return "/tmp";
}

std::filesystem::path PathResolver::runtime_dir() const {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return std::filesystem::path(*runtime);
  return temp_dir() / ("quillmore-" + std::to_string(::getuid()));
}

}  // namespace quillmore::framework
