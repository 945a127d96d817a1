// The event loop, posting to it, the process-level calls and the application-wide show and hide.

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/tray_icon_folder.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The program name that window classes and the launcher know the program by.
std::string program_name(const std::string& desktop_entry) {
  std::string name = desktop_entry;
  constexpr std::string_view suffix = ".desktop";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace

GtkBackend::GtkBackend(GtkBackendOptions options) : options_(std::move(options)) {}

// The process ends through end_process, so this runs only where the backend goes away with the
// process still running (it never got going, or a test is done with it). Whatever could still call
// into it goes first: the handlers of downloads, status items, windows and the web context.
GtkBackend::~GtkBackend() {
  for (guint source : quit_signal_sources_) g_source_remove(source);
  cancel_downloads();
  std::vector<GObjectPtr<GtkMenu>> tray_menus;
  for (auto& [id, tray] : trays_) tray_menus.push_back(ref_object(app_indicator_get_menu(tray.indicator.get())));
  trays_.clear();
  // GTK keeps a menu, like a window, until it is destroyed; its items go with it.
  for (auto& menu : tray_menus) {
    if (menu) gtk_widget_destroy(GTK_WIDGET(menu.get()));
  }
  for (auto& [id, entry] : windows_) {
    entry->destroying = true;
    entry->signals.clear();
    gtk_widget_destroy(entry->window);
  }
  windows_.clear();
  hidden_by_app_.clear();
  download_started_.disconnect();
  web_context_.reset();
  if (tray_icon_serial_ > 0) remove_tray_icon_folder(own_tray_icon_folder());
}

base::Status GtkBackend::init(BackendEvents& events) {
  main_thread_ = std::this_thread::get_id();
  g_set_prgname(program_name(options_.desktop_entry).c_str());
  g_set_application_name(options_.application_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::error("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set to a running display?)");
  }
  // Runs that ended without cleaning up (a crash, a kill) left their status-item icons behind.
  remove_stale_tray_icon_folders(tray_icon_places(), program_name(options_.desktop_entry));
  events_ = &events;
  // The session ending, Ctrl+C and a closed terminal are the system's quit request: the same
  // orderly exit as Quit, so that window state and stores are saved. They come on the loop, where
  // the framework expects its events.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    quit_signal_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          auto* backend = static_cast<GtkBackend*>(data);
          if (backend->events_) backend->events_->exit_requested();
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  return {};
}

bool GtkBackend::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool GtkBackend::post(std::function<void()> task) {
  if (loop_ended_.load()) return false;
  // Always queued, also on the main thread itself: a posted task never runs inside its poster.
  SourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), run_posted, new std::function<void()>(std::move(task)), drop_posted);
  g_source_attach(source.get(), nullptr);
  return true;
}

std::optional<int> GtkBackend::run(std::function<void()> on_ready) {
  auto* ready = new std::function<void()>(std::move(on_ready));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, ready, drop_posted);
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  loop_ended_ = true;
  return exit_code_;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  if (loop_running_.load() && gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    end_process(code);
  }
}

void GtkBackend::end_process(int code) {
  // _exit runs no destructors: the run's status-item icons and the private folders of running
  // downloads go here. The downloads belong to the main thread; another thread gets here only once
  // the loop has ended, when the main thread is on its own way out through here.
  if (is_main_thread()) cancel_downloads();
  remove_tray_icon_folder(own_tray_icon_folder());
  std::fflush(nullptr);
  ::_exit(code);
}

void GtkBackend::restart(const std::vector<std::string>& args) {
  if (args.empty()) {
    log::error(kTarget, "cannot restart: the program's path is unknown");
    end_process(1);
  }
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ErrorPtr error;
  // The new run starts detached, with none of this process's descriptors but the standard ones;
  // the single-instance socket was released before this call, so the new run becomes the primary.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error.out())) {
    log::error(kTarget, "cannot restart {}: {}", args.front(), error ? error->message : "unknown error");
    end_process(1);
  }
  end_process(0);
}

base::Status GtkBackend::show_app() {
  std::vector<WindowId> hidden;
  hidden.swap(hidden_by_app_);
  for (WindowId id : hidden) {
    if (WindowEntry* entry = window_entry(id)) {
      gtk_widget_show(entry->window);
      gtk_window_present(GTK_WINDOW(entry->window));
    }
  }
  return {};
}

base::Status GtkBackend::hide_app() {
  for (auto& [id, entry] : windows_) {
    if (!gtk_widget_get_visible(entry->window)) continue;
    gtk_widget_hide(entry->window);
    hidden_by_app_.push_back(id);
  }
  return {};
}

base::Status GtkBackend::open_url(const std::string& url) {
  ErrorPtr error;
  GObjectPtr<GdkAppLaunchContext> launch(gdk_display_get_app_launch_context(gdk_display_get_default()));
  if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), error.out())) {
    return base::error(error ? error->message : "no application handles it");
  }
  return {};
}

std::shared_ptr<Backend> make_gtk_backend(GtkBackendOptions options) {
  return std::make_shared<GtkBackend>(std::move(options));
}

}  // namespace quillmore::framework::gtk
