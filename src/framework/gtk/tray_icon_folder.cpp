#include "framework/gtk/tray_icon_folder.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

namespace quillmore::framework::gtk {

namespace {

bool own_folder(const std::filesystem::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::string folder_prefix(std::string_view program) { return fmt::format("{}-tray-", program); }

// The process a folder name belongs to, if the name is one of this program's icon folders.
std::optional<pid_t> pid_of_folder(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Only a process that surely does not exist counts as gone: one we may not signal still runs.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::filesystem::path tray_icon_folder(const std::filesystem::path& runtime_dir, std::string_view program, pid_t pid) {
  return runtime_dir / fmt::format("{}{}", folder_prefix(program), pid);
}

std::filesystem::path own_tray_icon_folder() {
  const char* program = g_get_prgname();
  return tray_icon_folder(g_get_user_runtime_dir(), program ? program : "quillmore", ::getpid());
}

base::Status make_tray_icon_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::error(fmt::format("cannot make {}: {}", folder.string(), std::strerror(errno)));
  }
  if (!own_folder(folder)) return base::error(fmt::format("{} is not a folder of this user", folder.string()));
  return {};
}

void remove_tray_icon_folder(const std::filesystem::path& folder) {
  if (!own_folder(folder)) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void remove_stale_tray_icon_folders(const std::filesystem::path& runtime_dir, std::string_view program) {
  std::string prefix = folder_prefix(program);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(runtime_dir, ec)) {
    std::string name = entry.path().filename().string();
    auto pid = pid_of_folder(name, prefix);
    if (!pid || *pid == ::getpid() || !process_gone(*pid)) continue;
    remove_tray_icon_folder(entry.path());
  }
}

}  // namespace quillmore::framework::gtk
