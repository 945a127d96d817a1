#include "window/downloads.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/notify.h"
#include "log/log.h"
#include "state/app_state.h"
#include "url/utf8.h"
#include "window/download_names.h"

namespace quillmore::window {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWindowTarget = "quillmore_desktop_lib::window";
constexpr std::string_view kUnknownFileName = "file";

// The files made for downloads that have not ended, by path: only a download's own reservation
// may be taken back when it fails.
struct Reservations {
  std::mutex mutex;
  std::map<fs::path, ReservedFile> files;
};

// Main thread only, like every download event, so the first registration cannot race.
std::shared_ptr<Reservations> reservations(const framework::AppHandle& app) {
  if (auto existing = app.state<Reservations>()) return existing;
  app.manage(std::make_shared<Reservations>());
  return app.state<Reservations>();
}

std::optional<ReservedFile> take_reservation(const framework::AppHandle& app, const fs::path& path) {
  auto all = reservations(app);
  std::lock_guard lock(all->mutex);
  auto it = all->files.find(path);
  if (it == all->files.end()) return std::nullopt;
  ReservedFile file = std::move(it->second);
  all->files.erase(it);
  return file;
}

void notify_failure(const framework::AppHandle& app, std::string_view file_name) {
  commands::show_notification(app, "Download failed", fmt::format("{} could not be saved.", file_name), false,
                              std::nullopt, std::nullopt);
}

}  // namespace

framework::Decision download_handler(const framework::AppHandle& app, const framework::Window&,
                                     framework::DownloadRequested& request) {
  const std::string suggested = suggested_file_name(request.destination, request.url);
  auto downloads_folder = app.path().download_dir();
  const fs::path folder = downloads_folder ? *downloads_folder : app.path().temp_dir();
  const std::string name = clean_file_name(suggested);
  const std::string url_text = request.url.href();

  auto reserved = reserve_download_file(folder, name);
  if (!reserved) {
    log::warn(kWindowTarget, "download {} refused: {}", url_text, reserved.error());
    notify_failure(app, name);
    return framework::Decision::block;
  }
  log::info(kWindowTarget, "download {} → {}", url_text, reserved->path.string());
  if (auto state = state::app_state(app)) state->downloads.lock()->insert_or_assign(url_text, reserved->path);
  {
    auto all = reservations(app);
    std::lock_guard lock(all->mutex);
    all->files.insert_or_assign(reserved->path, *reserved);
  }
  request.destination = reserved->path;
  request.reserved = true;
  return framework::Decision::allow;
}

void download_handler(const framework::AppHandle& app, const framework::Window&,
                      const framework::DownloadFinished& finished) {
  std::optional<fs::path> saved = finished.path;
  if (!saved) {
    if (auto state = state::app_state(app)) {
      auto downloads = state->downloads.lock();
      if (auto it = downloads->find(finished.url); it != downloads->end()) {
        saved = it->second;
        downloads->erase(it);
      }
    }
  }
  if (saved) {
    auto reservation = take_reservation(app, *saved);
    if (reservation && !finished.success) release_reserved_file(*reservation);
  }

  std::string file_name = saved ? url::utf8::sanitize(saved->filename().native()) : std::string();
  if (file_name.empty()) file_name = kUnknownFileName;
  if (finished.success) {
    commands::show_notification(app, "Saved to Downloads", file_name, false, std::nullopt, std::nullopt);
  } else {
    notify_failure(app, file_name);
  }
}

}  // namespace quillmore::window
