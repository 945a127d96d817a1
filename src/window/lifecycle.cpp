#include "window/lifecycle.h"

#include <fmt/format.h>

#include <future>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "framework/plugins/dialog/plugin_dialog.h"
#include "permission/permission.h"
#include "process/fatal.h"
#include "trace/record.h"
#include "window/settings_store.h"

namespace quillmore::window {

namespace {

constexpr std::string_view kMainLabel = "main";

constexpr std::string_view kCloseHintTitle = "Quillmore keeps running";
constexpr std::string_view kCloseHintPlace = "the menu bar";
constexpr std::string_view kCloseHintButton = "Got it";

// Puts up the close hint and waits for its answer on a plain thread of its own, so that the event
// loop goes on (and handles further close requests) while the dialog is open.
void show_close_hint(const framework::AppHandle& app) {
  auto dialogs = app.plugin<framework::DialogPlugin>();
  if (!dialogs) return;
  auto answer = std::make_shared<std::promise<bool>>();
  auto answered = answer->get_future();
  auto shown = dialogs
                   ->message(fmt::format("Quillmore keeps running in {} so you hear about customers who want a "
                                         "person. Click the Quillmore icon to open the window again, or choose Quit "
                                         "to stop it.",
                                         kCloseHintPlace))
                   .title(std::string(kCloseHintTitle))
                   .kind(framework::MessageKind::info)
                   .buttons(framework::MessageButtons::ok_custom(std::string(kCloseHintButton)))
                   .show([answer](bool ok) { answer->set_value(ok); });
  // Not shown: the loop is gone, and no answer will come.
  if (!shown) return;
  try {
    std::thread([app, answered = std::move(answered)]() mutable {
      try {
        close_hint_wait(app, answered.get());
      } catch (const std::future_error&) {
        // The dialog went away unanswered with the application.
      }
    }).detach();
  } catch (const std::system_error& e) {
    process::end_process(std::string("failed to spawn the close hint thread: ") + e.what());
  }
}

void on_close_requested(const framework::Window& window, const framework::CloseRequested& close) {
  // The main window is never closed by the user, whatever happens below.
  close.prevent_close();
  const framework::AppHandle app = window.app_handle();
  auto main = app.get_window(kMainLabel);
  if (!main) return;

  // An unopenable store leaves the hint unremembered: it is shown again at every close.
  auto store = settings_store(app);
  if (store) {
    if (close_hint_shown(*store)) {
      hide_main_window(*main);
      return;
    }
    remember_close_hint(*store);
    // On disk before the dialog is up; a failed save keeps the value in memory for the auto-save.
    (void)(*store)->save();
  }
  show_close_hint(app);
}

void on_focus_changed(const framework::Window& window, bool focused) {
  trace::record_trace("shell", "window.focus", json::Json{{"focused", focused}});
  // The user may have changed the notification settings while away.
  if (focused) permission::refresh_permission(window.app_handle());
}

}  // namespace

void run_event_handler(const framework::AppHandle& app, const framework::RunEvent& event) {
  if (std::holds_alternative<framework::Reopen>(event)) show_main_window(app);
}

void window_event_handler(const framework::Window& window, const framework::WindowEvent& event) {
  if (window.label() != kMainLabel) return;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, framework::CloseRequested>) {
          on_close_requested(window, e);
        } else if constexpr (std::is_same_v<E, framework::FocusChanged>) {
          on_focus_changed(window, e.focused);
        }
      },
      event);
}

void close_hint_wait(const framework::AppHandle& app, bool) {
  if (auto main = app.get_window(kMainLabel)) hide_main_window(*main);
}

void show_main_window(const framework::AppHandle& app) {
  trace::record_trace("shell", "window.show", json::Json::object());
  // Each is a request the framework carries to the main thread; one that cannot be delivered
  // only means the loop is gone.
  (void)app.show();
  auto main = app.get_window(kMainLabel);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

void hide_main_window(const framework::Window& window) {
  trace::record_trace("shell", "window.hide", json::Json::object());
  (void)window.hide();
  (void)window.app_handle().hide();
}

}  // namespace quillmore::window
