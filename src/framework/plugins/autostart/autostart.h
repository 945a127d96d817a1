#pragma once
// Launch at login through an XDG autostart entry: a desktop entry named <app_id>.desktop in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart, which the caller resolves), which the
// desktop session starts at login with the given arguments. Enabled means the entry is there and
// not switched off by the session's own settings (Hidden=true or X-GNOME-Autostart-enabled=false).

#include "base/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmore::framework::plugins {

class Autostart {
 public:
  Autostart(std::filesystem::path autostart_dir, std::string app_id, std::string display_name,
            std::filesystem::path exec_path, std::vector<std::string> args);

  // Writes the entry atomically, replacing any earlier one (missing folders are created with mode
  // 0700). Fails without writing when the entry could not say exactly these arguments: an app id
  // that is no plain file name, an empty name, a program path that is not absolute, or a text that
  // holds control characters or is not UTF-8.
  base::Status enable() const;
  // Removes the entry; succeeds when there was none.
  base::Status disable() const;
  base::Result<bool> is_enabled() const;

  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path autostart_dir_;
  std::string app_id_;
  std::string display_name_;
  std::filesystem::path exec_path_;
  std::vector<std::string> args_;
};

// The value of an Exec key that runs `program` with exactly `args`: each argument quoted where the
// Desktop Entry Specification asks for it, "%" doubled so that no argument is taken for a field
// code, and the whole escaped as a desktop-entry string. Fails on texts that cannot be written
// (see Autostart::enable).
base::Result<std::string> desktop_exec_line(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quillmore::framework::plugins
