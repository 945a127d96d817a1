#include "window/downloads.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

#include "framework/download_folder.h"
#include "log/log.h"
#include "notify/notification.h"
#include "state/app_state.h"
#include "url/utf8.h"
#include "window/download_names.h"

namespace quillmore::window {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWindowTarget = "quillmore_desktop_lib::window";
constexpr std::string_view kUnknownFileName = "file";

void notify_failure(const framework::AppHandle& app, std::string_view file_name) {
  notify::show_notification(app, "Download failed", fmt::format("{} could not be saved.", file_name), false,
                            std::nullopt, std::nullopt);
}

// The finished file took another free name than the one chosen at the start (something turned up
// under that one meanwhile): the record and the log follow the file.
void follow_saved_file(const framework::AppHandle& app, const std::string& url, const fs::path& saved) {
  auto state = state::app_state(app);
  if (!state) return;
  {
    auto downloads = state->downloads.lock();
    auto it = downloads->find(url);
    if (it == downloads->end() || it->second == saved) return;
    it->second = saved;
  }
  log::info(kWindowTarget, "download {} → {}", url, saved.string());
}

}  // namespace

framework::Decision download_handler(const framework::AppHandle& app, const framework::Window&,
                                     framework::DownloadRequested& request) {
  const std::string suggested = suggested_file_name(request.destination, request.url);
  auto downloads_folder = app.path().download_dir();
  const fs::path folder = downloads_folder ? *downloads_folder : app.path().temp_dir();
  const std::string name = clean_file_name(suggested);
  const std::string url_text = request.url.href();

  auto chosen = choose_download_path(folder, name);
  if (!chosen) {
    log::warn(kWindowTarget, "download {} refused: {}", url_text, chosen.error());
    notify_failure(app, name);
    return framework::Decision::block;
  }
  log::info(kWindowTarget, "download {} → {}", url_text, chosen->string());
  if (auto state = state::app_state(app)) state->downloads.lock()->insert_or_assign(url_text, *chosen);
  request.destination = *chosen;
  // Numbered again at the end, by the same rule, for whatever took the name in between.
  request.place = [folder, name](const fs::path& written) { return place_download_file(written, folder, name); };
  return framework::Decision::allow;
}

void download_handler(const framework::AppHandle& app, const framework::Window&,
                      const framework::DownloadFinished& finished) {
  std::optional<fs::path> saved = finished.path;
  if (saved) {
    if (finished.success) follow_saved_file(app, finished.url, *saved);
  } else if (auto state = state::app_state(app)) {
    auto downloads = state->downloads.lock();
    if (auto it = downloads->find(finished.url); it != downloads->end()) {
      saved = it->second;
      downloads->erase(it);
    }
  }

  std::string file_name = saved ? url::utf8::sanitize(saved->filename().native()) : std::string();
  if (file_name.empty()) file_name = kUnknownFileName;
  if (finished.success) {
    notify::show_notification(app, "Saved to Downloads", file_name, false, std::nullopt, std::nullopt);
  } else {
    notify_failure(app, file_name);
  }
}

void remove_download_leftovers(const framework::AppHandle& app) {
  auto folder = app.path().download_dir();
  if (!folder) return;
  if (auto removed = framework::remove_download_leftovers(*folder); !removed) {
    log::warn(kWindowTarget, "leftovers of earlier downloads stay: {}", removed.error());
  }
}

}  // namespace quillmore::window
