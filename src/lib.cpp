/*
 * Turns launch arguments and a backend into the running shell. build_shell reads the hidden flag,
 * registers the plugins, the command dispatcher, the setup callback and the window-event handler
 * on a framework builder, then builds the app with the given or built-in context. run_shell ends
 * the process if that build fails and otherwise runs the event loop. The framework then calls
 * setup_app once, which goes step by step from the notification delegate and configuration through
 * the shared state, the main window, the menu, the tray, deep links, the launch arguments and the
 * background loops to push. bootstrap_script fills the embedded page-script template with
 * JSON-encoded values.
 */
#include "lib.h"

#include <unistd.h>

#include <system_error>
#include <thread>
#include <utility>

#include "base/blob.h"
#include "commands/dispatcher.h"
#include "config/app_context.h"
#include "config/build_settings.h"
#include "config/builtin_config.h"
#include "config/platform.h"
#include "framework/plugins/autostart/plugin_autostart.h"
#include "framework/plugins/deep_link/plugin_deep_link.h"
#include "framework/plugins/dialog/plugin_dialog.h"
#include "framework/plugins/notification/plugin_notification.h"
#include "framework/plugins/opener/plugin_opener.h"
#include "framework/plugins/os/plugin_os.h"
#include "framework/plugins/process/plugin_process.h"
#include "framework/plugins/single_instance/plugin_single_instance.h"
#include "framework/plugins/store/plugin_store.h"
#include "framework/plugins/updater/plugin_updater.h"
#include "framework/plugins/window_state/plugin_window_state.h"
#include "install/install_ping.h"
#include "json/script_template.h"
#include "launch/launch_args.h"
#include "links/deep_links.h"
#include "links/link_policy.h"
#include "log/log.h"
#include "menu/app_menu.h"
#include "native/notification_delegate.h"
#include "permission/permission.h"
#include "process/fatal.h"
#include "process/process_args.h"
#include "push/push.h"
#include "state/app_state.h"
#include "trace/page_script.h"
#include "trace/record.h"
#include "trace/trace_file.h"
#include "tray/tray.h"
#include "updater/update_loop.h"
#include "window/downloads.h"
#include "window/lifecycle.h"
#include "window/settings_store.h"
#include "window/zoom.h"

namespace quillmore::embedded {
// The raw template text that bootstrap_script fills; its placeholders are APP_URL, VERSION,
// FLAVOUR and PLATFORM.
const base::Blob& bootstrap_script_js();  // bootstrap_script.js, a template
}  // namespace quillmore::embedded

namespace quillmore::lib {

namespace {

// Log target for the start line that setup_app writes.
constexpr std::string_view kTarget = "quillmore_desktop_lib";

}  // namespace

// Every argument is checked, the program path included, and only an exact match counts, so
// "--hidden=1" or "--HIDDEN" leaves the window visible.
bool has_hidden_flag(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--hidden") return true;
  }
  return false;
}

base::Result<framework::App> build_shell(std::shared_ptr<framework::Backend> backend, std::vector<std::string> args,
                                         ShellOptions options) {
  log::init_from_env();
  process::set_process_args(args);
  const bool hidden = has_hidden_flag(args);

  framework::AppBuilder builder;
  builder.args(std::move(args));
  // Each override is applied only when the test supplied it; otherwise the builder keeps its own
  // clock and environment.
  if (options.clock) builder.clock(options.clock);
  if (options.environment) builder.environment(*options.environment);

  // The single-instance plugin hands later launches to second_instance_handler, which drops them
  // until setup_app has reached handle_launch_args for this launch.
  builder.plugin(std::make_shared<framework::SingleInstancePlugin>(launch::second_instance_handler))
      .plugin(std::make_shared<framework::OpenerPlugin>())
      .plugin(std::make_shared<framework::NotificationPlugin>())
      .plugin(std::make_shared<framework::DialogPlugin>())
      .plugin(std::make_shared<framework::DeepLinkPlugin>())
      .plugin(std::make_shared<framework::StorePlugin>())
      .plugin(std::make_shared<framework::ProcessPlugin>())
      .plugin(std::make_shared<framework::OsPlugin>())
      // Geometry only: a window saved while hidden must not override the start's --hidden.
      .plugin(std::make_shared<framework::WindowStatePlugin>(framework::WindowStateOptions{
          .filename = ".window-state.json",
          .flags = framework::kStateSize | framework::kStatePosition | framework::kStateMaximized |
                   framework::kStateFullscreen,
      }))
      // A launch at login starts in the menu bar.
      .plugin(std::make_shared<framework::AutostartPlugin>(std::vector<std::string>{"--hidden"}))
      .plugin(std::make_shared<framework::UpdaterPlugin>());

  builder.invoke_handler(commands::command_dispatcher)
      .setup([hidden](const framework::AppHandle& app) { return setup_app(hidden, app); })
      .on_window_event(window::window_event_handler);

  // A test's context is moved in as it is; otherwise the built-in one is materialised here.
  framework::Context context = options.context ? std::move(*options.context) : config::materialise_app_context();
  return builder.build(std::move(backend), std::move(context));
}

framework::App run_shell(std::shared_ptr<framework::Backend> backend, std::vector<std::string> args,
                         ShellOptions options) {
  auto app = build_shell(std::move(backend), std::move(args), std::move(options));
  // end_process does not come back, so the run below only ever sees a built app.
  if (!app) process::end_process("error while building the Quillmore app: " + app.error());
  app->run(window::run_event_handler);
  // Reached only when run returns, which is the headless case; the app is moved out to the caller.
  return std::move(app).value();
}

// Examples: a stored 2 gives 2; a stored text "2", a number above kMaxZoom or a NaN (every
// comparison false) gives 1.0.
double restored_zoom(const std::optional<json::Json>& stored) {
  if (!stored || !stored->is_number()) return 1.0;
  const double zoom = stored->get<double>();
  return zoom >= window::kMinZoom && zoom <= window::kMaxZoom ? zoom : 1.0;
}

// Each value is JSON-encoded before it goes in, so a quote in the version cannot end the script's
// string literal. The template filler does not rescan inserted text, so a value containing
// "{{VERSION}}" stays as it is.
std::string bootstrap_script(std::string_view app_url, std::string_view version, std::string_view flavour) {
  const std::string app_url_json = json::encode_string(app_url);
  const std::string version_json = json::encode_string(version);
  const std::string flavour_json = json::encode_string(flavour);
  const std::string platform_json = json::encode_string(config::platform_word());
  return json::fill_script_template(embedded::bootstrap_script_js().view(), {{"APP_URL", app_url_json},
                                                                            {"VERSION", version_json},
                                                                            {"FLAVOUR", flavour_json},
                                                                            {"PLATFORM", platform_json}});
}

// Each step relies on the ones before it. The state must exist before the window's handlers run,
// and the main window before the menu, the tray, deep links and the launch arguments can bring it
// forward.
base::Status setup_app(bool hidden, const framework::AppHandle& app) {
  // The notification delegate, before anything can be clicked.
  native::install_notification_delegate(
      [app](state::NotificationClick click) { links::on_notification_click(app, std::move(click)); });

  // The shell's own configuration section.
  auto read = config::flavour_from_section(app.plugin_config("quillmore"), config::builtin_config_source);
  // A flavour section that cannot be read is fatal, before anything is logged or traced.
  if (!read) process::end_process(read.error());
  config::Flavour flavour = std::move(read).value();

  // The start, in the log and in the trace.
  const std::string app_url = flavour.app_url.href();
  // The trace and the bootstrap script get this trimslash form; the log line shows the full href.
  const std::string base_url(links::trimslash(app_url));
  log::info(kTarget, "{} {} → {}", app.package_info().name, app.package_info().version_text(), app_url);
  trace::record_trace("shell", "start",
                      json::Json{
                          {"version", app.package_info().version_text()},
                          {"flavour", flavour.flavour},
                          {"appUrl", base_url},
                          {"identifier", app.config().identifier},
                          {"debug", build_settings::debug_build},
                          {"pid", static_cast<std::int64_t>(::getpid())},
                      });

  // The install report, when this start sends one, on a thread of its own.
  install::start_install_ping(app, flavour);

  // The shared state; from here on every module can fetch it.
  state::register_app_state(app, std::make_shared<state::AppState>(std::move(flavour)));
  const auto shared = state::app_state(app);
  // A copy of the flavour, which the navigation handler below captures by value.
  const config::Flavour config = shared->config;
  const std::string product_name = config::product_name(app);
  const std::string version = app.package_info().version_text();

  // The zoom of the last run; the page-load handler applies it.
  double zoom = 1.0;
  // With no settings store, or no usable stored value, the zoom stays 1.0.
  if (auto store = window::settings_store(app)) zoom = restored_zoom((*store)->get("zoom"));
  shared->zoom_factor.set(zoom);

  // What downloads of a run that was killed or crashed left in the Downloads folder, before any
  // download of this run can begin.
  window::remove_download_leftovers(app);

  // The main window on the offline start page, which moves on to the dashboard by itself.
  framework::WindowBuilder main(app, "main", framework::WindowUrl::app("index.html"));
  // visible(!hidden) is the only thing deciding visibility at creation, because the window-state
  // plugin does not restore it.
  main.title(product_name)
      .inner_size(1280, 820)
      .min_inner_size(1024, 680)
      .visible(!hidden)
      .initialization_script(bootstrap_script(base_url, version, config.flavour), true);
  // The trace page script is injected only when tracing is on, after the bootstrap script.
  if (trace::tracing_on())
    main.initialization_script(std::string(embedded::trace_page_script_js().view()), true);
  main.on_navigation([app, config](const url::Url& url) { return links::navigation_handler(app, config, url); })
      .on_new_window([app](const url::Url& url, const framework::WindowFeatures& features) {
        return links::new_window_handler(app, url, features);
      })
      .on_download([app](const framework::Window& window, framework::DownloadRequested& request) {
        return window::download_handler(app, window, request);
      })
      .on_download_finished([app](const framework::Window& window, const framework::DownloadFinished& finished) {
        window::download_handler(app, window, finished);
      })
      .on_page_load([app](const framework::Window& window, const url::Url& url, framework::PageLoadEvent event) {
        links::page_load_handler(app, window, url, event);
      });
  // A window that fails to build ends setup with its error, which the caller treats as fatal.
  if (auto built = main.build(); !built) return base::error(built.error());

  // The About metadata, the application menu, the status item.
  app.set_about_metadata(menu::about_metadata(product_name, version));
  // Each builder returns at its first failure and skips the rest of setup.
  if (auto status = menu::build_app_menu(app); !status) return status;
  if (auto status = tray::build_tray(app); !status) return status;

  // Deep links: the listener first, then the links this launch was opened with.
  if (auto deep_link = app.plugin<framework::DeepLinkPlugin>()) {
    // The listener is registered before the current links are read. A read that failed or returned
    // nothing is skipped without a log.
    deep_link->on_open_url([app](const json::Json& payload) { links::on_deep_link_urls(app, payload); });
    auto current = deep_link->get_current();
    if (current.ok() && current.value()) {
      for (const auto& url : *current.value()) links::route_deep_link(app, url);
    }
  }

  // This launch's own arguments.
  launch::handle_launch_args(app, app.args());

  // Updates, in the background.
  updater::spawn_update_loop(app);

  // The notification permission, now and from time to time.
  permission::refresh_permission(app);
  // std::thread throws std::system_error when it cannot start a thread, and that failure ends the
  // process. The detached loop keeps its own copy of the app handle.
  try {
    std::thread(permission::permission_poll_loop, app).detach();
  } catch (const std::system_error& e) {
    process::end_process(std::string("failed to spawn the permission poll thread: ") + e.what());
  }

  // Push, last.
  push::setup_push(app);
  // Any error returned earlier is fatal to the start; an empty status lets the event loop go on.
  return {};
}

}  // namespace quillmore::lib
