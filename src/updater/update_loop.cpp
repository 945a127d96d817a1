#include "updater/update_loop.h"

#include <fmt/format.h>

#include <atomic>
#include <memory>

#include "config/app_context.h"
#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/plugins/updater/plugin_updater.h"
#include "log/log.h"
#include "process/fatal.h"

namespace quillmore::updater {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::updater";

std::shared_ptr<framework::DialogPlugin> dialog_plugin(const framework::AppHandle& app) {
  auto dialog = app.plugin<framework::DialogPlugin>();
  if (!dialog) process::end_process("the dialog plugin is not registered");
  return dialog;
}

// One check (with its question, download and installation) at a time: a second one would ask its
// own question and, on "Restart now", download and install the same update beside the first.
struct CheckRunning {
  std::atomic<bool> running = false;
};

// Holds the application's check slot while a check runs; empty when another check holds it, or
// when the application is already torn down (a loop's sleep may end during teardown).
class CheckSlot {
 public:
  explicit CheckSlot(const framework::AppHandle& app) {
    auto state = app.state_or_manage(std::make_shared<CheckRunning>());
    app_gone_ = state == nullptr;
    if (state && !state->running.exchange(true)) state_ = std::move(state);
  }
  ~CheckSlot() {
    if (state_) state_->running = false;
  }
  CheckSlot(const CheckSlot&) = delete;
  CheckSlot& operator=(const CheckSlot&) = delete;

  explicit operator bool() const { return state_ != nullptr; }
  bool app_gone() const { return app_gone_; }

 private:
  std::shared_ptr<CheckRunning> state_;
  bool app_gone_ = false;
};

std::string not_installed_message(const std::string& reason) {
  return fmt::format("The update could not be installed.\n{}", reason);
}

}  // namespace

std::string notes_suffix(const std::optional<std::string>& release_notes) {
  if (!release_notes) return "";
  if (release_notes->find_first_not_of(" \t\n\r\f\v") == std::string::npos) return "";
  return "\n\n" + *release_notes;
}

void sleep_on_blocking_pool(const framework::AppHandle& app, std::chrono::milliseconds duration) {
  (void)app.runtime().sleep(duration);
}

void show_update_dialog(const framework::AppHandle& app, const std::string& title, const std::string& message,
                        framework::MessageKind kind) {
  auto builder = dialog_plugin(app)->message(message);
  builder.title(title).kind(kind).buttons(framework::MessageButtons::ok());
  (void)builder.show([](bool) {});
}

void check_for_updates(const framework::AppHandle& app, bool interactive) {
  const std::string product = config::product_name(app);

  const CheckSlot slot(app);
  if (slot.app_gone()) return;
  if (!slot) {
    if (interactive) {
      show_update_dialog(app, product, "An update check is already running.", framework::MessageKind::info);
    } else {
      log::debug(kTarget, "update check skipped: another one is running");
    }
    return;
  }

  auto plugin = app.plugin<framework::UpdaterPlugin>();
  if (!plugin) process::end_process("the updater plugin is not registered");
  auto updater = plugin->updater();
  if (!updater) {
    log::warn(kTarget, "updater unavailable: {}", updater.error());
    if (interactive) {
      show_update_dialog(app, product, fmt::format("Updates are not available in this build.\n{}", updater.error()),
                         framework::MessageKind::warning);
    }
    return;
  }

  auto checked = (*updater)->check();
  if (!checked) {
    log::warn(kTarget, "update check failed: {}", checked.error());
    if (interactive) {
      show_update_dialog(app, product, fmt::format("Couldn't check for updates.\n{}", checked.error()),
                         framework::MessageKind::warning);
    }
    return;
  }
  if (!checked->has_value()) {
    log::info(kTarget, "up to date");
    if (interactive) {
      show_update_dialog(app, product,
                         fmt::format("{} {} is up to date.", product, app.package_info().version_text()),
                         framework::MessageKind::info);
    }
    return;
  }
  const framework::Update& update = **checked;
  log::info(kTarget, "update available: {}", update.version);

  // Where the update can only fail (a file system that cannot swap the installed folder in one
  // step), the question would promise what "Restart now" cannot keep, at every check again.
  if (auto installable = update.installable(); !installable) {
    log::warn(kTarget, "update cannot be installed: {}", installable.error());
    if (interactive) {
      show_update_dialog(app, product, not_installed_message(installable.error()), framework::MessageKind::error);
    }
    return;
  }

  auto question = dialog_plugin(app)->message(fmt::format("{} {} is ready to install. The app restarts to finish.{}",
                                                          product, update.version, notes_suffix(update.body)));
  question.title(fmt::format("Update to {} {}", product, update.version))
      .kind(framework::MessageKind::info)
      .buttons(framework::MessageButtons::ok_cancel_custom("Restart now", "Later"));
  // A question that cannot be put up (the process is on its way out) is no consent.
  auto answer = question.blocking_show();
  if (!answer || !*answer) return;

  if (auto installed = update.download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
      !installed) {
    log::warn(kTarget, "update failed: {}", installed.error());
    show_update_dialog(app, product, not_installed_message(installed.error()), framework::MessageKind::error);
    return;
  }
  app.restart();
}

void update_loop(const framework::AppHandle& app) {
  sleep_on_blocking_pool(app, kFirstCheckDelay);
  while (true) {
    check_for_updates(app, false);
    sleep_on_blocking_pool(app, kCheckInterval);
  }
}

void spawn_update_loop(const framework::AppHandle& app) {
  (void)app.runtime().spawn([app] { update_loop(app); });
}

void spawn_update_check(const framework::AppHandle& app) {
  (void)app.runtime().spawn([app] { check_for_updates(app, true); });
}

}  // namespace quillmore::updater
