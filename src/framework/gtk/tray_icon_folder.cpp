/*
 * Puts icon files in one folder per run, named "<program>-tray-<pid>", trying XDG_RUNTIME_DIR,
 * then the cache folder, then a mkdtemp folder in the temporary folder. The folder in use is
 * remembered in own_folder_path, guarded by a mutex, and reused until a write there fails; the
 * next place that takes the file then becomes the folder, and the one before is removed. A folder
 * is used or removed only when lstat shows a real directory owned by this user.
 * remove_stale_tray_icon_folders clears the folders of this program's processes that no longer
 * exist.
 */
#include "framework/gtk/tray_icon_folder.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "framework/atomic_file.h"

namespace quillmore::framework::gtk {

namespace {

// lstat does not follow links, so a symlink to a directory fails S_ISDIR and is neither used nor
// removed.
bool own_folder(const std::filesystem::path& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::string folder_prefix(std::string_view program) { return fmt::format("{}-tray-", program); }

// The process a folder name belongs to, if the name is one of this program's icon folders: the
// prefix, the process id, and for a folder of the temporary folder "-" and a made-up ending.
std::optional<pid_t> pid_of_folder(std::string_view name, std::string_view prefix) {
  // At least one character must follow the prefix.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  // With prefix "app-tray-", "app-tray-4242" and "app-tray-4242-Ab3xYz" both give "4242".
  // "app-tray-4242-" keeps "4242-", which from_chars does not read to the end, so that name is
  // rejected.
  if (auto dash = digits.find('-'); dash != std::string_view::npos && dash + 1 < digits.size()) {
    digits = digits.substr(0, dash);
  }
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // The rest must be digits only and a positive number.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Only a process that surely does not exist counts as gone: one we may not signal still runs.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// This run's folder, once an icon has been written.
std::mutex own_folder_mutex;
// Empty until the first successful write.
std::filesystem::path own_folder_path;

// A folder that exists already is fine if this user owns it. The file is written atomically with
// mode 0600.
base::Status write_icon(const std::filesystem::path& folder, std::string_view name, std::string_view png) {
  if (auto made = make_tray_icon_folder(folder); !made) return made;
  return write_file_atomically(folder / name, png, 0600);
}

}  // namespace

TrayIconPlaces tray_icon_places(const PathResolver::Env& env) {
  PathResolver paths("", env);
  TrayIconPlaces places;
  // Only an absolute runtime path counts; an empty or relative one is ignored.
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    places.bases.emplace_back(*runtime);
  }
  if (auto cache = paths.cache_dir()) places.bases.push_back(*cache);
  places.temp = paths.temp_dir();
  return places;
}

// For example, base "/run/user/1000", program "app" and pid 4242 give
// "/run/user/1000/app-tray-4242".
std::filesystem::path tray_icon_folder(const std::filesystem::path& base, std::string_view program, pid_t pid) {
  return base / fmt::format("{}{}", folder_prefix(program), pid);
}

base::Result<std::filesystem::path> write_tray_icon_file(std::filesystem::path& folder, const TrayIconPlaces& places,
                                                         std::string_view program, pid_t pid, std::string_view name,
                                                         std::string_view png) {
  // Fast path: the current folder still takes the file. Any failure, such as the folder having
  // been removed, falls through to the places in order.
  if (!folder.empty() && write_icon(folder, name, png)) return folder / name;
  std::vector<std::string> failures;
  auto take = [&](const std::filesystem::path& candidate) {
    // Switching folders removes the previous one, so the run does not leave an old folder behind.
    if (!folder.empty() && candidate != folder) remove_tray_icon_folder(folder);
    folder = candidate;
  };
  for (const auto& base : places.bases) {
    const auto candidate = tray_icon_folder(base, program, pid);
    // The folder that just failed is not tried again.
    if (candidate == folder) continue;
    std::error_code ignored;
    std::filesystem::create_directories(base, ignored);  // the cache folder may not be there yet
    auto written = write_icon(candidate, name, png);
    if (written) {
      take(candidate);
      return candidate / name;
    }
    failures.push_back(written.error());
    // A half-made candidate is removed, but only if it is this user's folder.
    remove_tray_icon_folder(candidate);
  }
  // mkdtemp replaces the Xs with unique characters and makes the folder with mode 0700. The pid
  // stays ahead of the dash, so pid_of_folder can still read it.
  std::string pattern = (places.temp / fmt::format("{}{}-XXXXXX", folder_prefix(program), pid)).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    failures.push_back(fmt::format("cannot make a folder in {}: {}", places.temp.string(), std::strerror(errno)));
  } else if (auto written = write_icon(pattern, name, png); !written) {
    failures.push_back(written.error());
    remove_tray_icon_folder(pattern);
  } else {
    take(pattern);
    // After take, `folder` is the new temporary folder.
    return folder / name;
  }
  return base::error(fmt::format("no folder takes the status item's picture: {}", fmt::join(failures, "; ")));
}

base::Result<std::filesystem::path> write_own_tray_icon(std::string_view name, std::string_view png) {
  const char* program = g_get_prgname();
  std::lock_guard lock(own_folder_mutex);
  // Holding the lock, every caller shares one folder. "quillmore" stands in when GLib has no
  // program name.
  return write_tray_icon_file(own_folder_path, tray_icon_places(), program ? program : "quillmore", ::getpid(), name,
                              png);
}

std::filesystem::path own_tray_icon_folder() {
  std::lock_guard lock(own_folder_mutex);
  return own_folder_path;
}

base::Status make_tray_icon_folder(const std::filesystem::path& folder) {
  // EEXIST is accepted; the ownership check then decides whether the folder can be used.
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

void remove_stale_tray_icon_folders(const std::filesystem::path& base, std::string_view program) {
  std::string prefix = folder_prefix(program);
  std::error_code ec;
  // With the error_code form, a base folder that cannot be read gives no entries, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    std::string name = entry.path().filename().string();
    auto pid = pid_of_folder(name, prefix);
    // This run's own folder is kept, and so is any folder whose process may still be running.
    if (!pid || *pid == ::getpid() || !process_gone(*pid)) continue;
    remove_tray_icon_folder(entry.path());
  }
}

void remove_stale_tray_icon_folders(const TrayIconPlaces& places, std::string_view program) {
  for (const auto& base : places.bases) remove_stale_tray_icon_folders(base, program);
  // The temporary folder is scanned too, for the mkdtemp folders.
  remove_stale_tray_icon_folders(places.temp, program);
}

}  // namespace quillmore::framework::gtk
