#pragma once
// Where the application keeps its files, after the XDG base directory rules.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework {

class PathResolver {
 public:
  // Reads an environment variable; nullopt when unset.
  using Env = std::function<std::optional<std::string>(std::string_view name)>;
  static Env process_env();

  PathResolver(std::string identifier, Env env);

  // $HOME; an error when it is unset or not absolute.
  base::Result<std::filesystem::path> home_dir() const;
  // $XDG_DATA_HOME (when absolute) or ~/.local/share, then the identifier.
  base::Result<std::filesystem::path> app_data_dir() const;
  // $XDG_CONFIG_HOME (when absolute) or ~/.config.
  base::Result<std::filesystem::path> config_dir() const;
  // $XDG_CACHE_HOME (when absolute) or ~/.cache.
  base::Result<std::filesystem::path> cache_dir() const;
  // The autostart entries: config_dir() / "autostart".
  base::Result<std::filesystem::path> autostart_dir() const;
  // The XDG user directory DOWNLOAD from config_dir()/user-dirs.dirs, else ~/Downloads.
  base::Result<std::filesystem::path> download_dir() const;
  // $TMPDIR when set, else "/tmp".
  std::filesystem::path temp_dir() const;
  // $XDG_RUNTIME_DIR (when absolute; a relative value counts as unset), else
  // temp_dir() / "quillmore-<uid>"; the single-instance socket checks the folder's owner and
  // permissions itself.
  std::filesystem::path runtime_dir() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::optional<std::string> absolute_env(std::string_view name) const;

  std::string identifier_;
  Env env_;
};

}  // namespace quillmore::framework
