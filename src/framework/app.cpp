/*
 * Implements the application's handle, owner and builder over one shared detail::AppCore.
 * AppBuilder::build fills a fresh core from its settings, initialises the backend and then each
 * plugin in turn, and wraps the core in an App whose destructor tears it down. App::run gives the
 * backend a ready callback and finishes the exit path itself when the loop hands back a code.
 * AppHandle methods read or change the core's registries under its mutex, or send work to the main
 * thread through the backend's post. When that post fails, they end or restart the process
 * directly. WeakAppHandle refuses to lock once teardown has begun.
 */
#include "framework/app.h"

#include <fmt/format.h>

#include <utility>

#include "framework/app_core.h"
#include "framework/http_request.h"

namespace quillmore::framework {

namespace {

// base::clock() read at every call, so that a test may replace the process clock at any time.
class ProcessClock final : public base::Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return base::clock().wall_now(); }
  std::chrono::steady_clock::time_point now() override { return base::clock().now(); }
  void sleep_for(std::chrono::milliseconds d) override { base::clock().sleep_for(d); }
};

}  // namespace

// --- AppHandle -----------------------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

WeakAppHandle AppHandle::weak() const { return WeakAppHandle(core_); }

// Expiry alone is not enough: a core that something still holds strongly but that is already torn
// down also gives nullopt, so late holders stop at the point where the registries are being
// emptied.
std::optional<AppHandle> WeakAppHandle::lock() const {
  auto core = core_.lock();
  if (!core || core->torn_down) return std::nullopt;
  return AppHandle(std::move(core));
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mutex);
  // emplace leaves an existing entry untouched. So `.second` is false when the type is already
  // registered, and the passed value is simply dropped.
  return core_->state.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second;
}

std::shared_ptr<void> AppHandle::state_or_manage_erased(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->mutex);
  // After teardown nothing new may enter the emptied registry. Otherwise emplace answers whichever
  // value is stored: if thread A registers first, thread B's call returns A's value and B's is
  // dropped.
  if (core_->torn_down) return nullptr;
  return core_->state.emplace(type, std::move(value)).first->second;
}

bool AppHandle::is_main_thread() const { return core_->backend->is_main_thread(); }

base::Status AppHandle::run_on_main_thread(std::function<void()> task) const {
  // A refused post means the loop has ended. The task is not run.
  if (!core_->backend->post(std::move(task))) return detail::AppCore::loop_gone();
  return {};
}

// The copy of core_ keeps the core alive inside the posted closure. If the post fails because the
// loop is gone, the process ends with `code` directly, without the plugins' on_exit.
void AppHandle::exit(int code) const {
  auto core = core_;
  if (core->backend->is_main_thread()) {
    core->run_exit(code, false);
  } else if (!core->backend->post([core, code] { core->run_exit(code, false); })) {
    core->backend->end_process(code);
  }
}

// Same routing as exit, with code 0. If posting fails, the backend restarts with the stored args
// without running the exit sequence.
void AppHandle::restart() const {
  auto core = core_;
  if (core->backend->is_main_thread()) {
    core->run_exit(0, true);
  } else if (!core->backend->post([core] { core->run_exit(0, true); })) {
    core->backend->restart(core->args);
  }
}

AsyncRuntime& AppHandle::runtime() const { return *core_->runtime; }
base::Clock& AppHandle::clock() const { return *core_->clock; }
std::shared_ptr<base::Clock> AppHandle::shared_clock() const { return core_->clock; }

// Through request: on the main thread the backend's result comes back. From another thread only a
// failed post is reported, and show_app's own status is discarded.
base::Status AppHandle::show() const {
  auto core = core_;
  return core->request([core] { return core->backend->show_app(); });
}

base::Status AppHandle::hide() const {
  auto core = core_;
  return core->request([core] { return core->backend->hide_app(); });
}

// Linear scan in WindowId order; the first window whose label matches wins.
std::optional<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->mutex);
  for (const auto& [id, spec] : core_->windows) {
    if (spec.label == label) return Window(core_, id, spec.label);
  }
  return std::nullopt;
}

std::vector<Window> AppHandle::windows() const {
  std::lock_guard lock(core_->mutex);
  std::vector<Window> out;
  for (const auto& [id, spec] : core_->windows) out.emplace_back(core_, id, spec.label);
  return out;
}

base::Status AppHandle::set_menu(const Menu& menu) const {
  auto core = core_;
  MenuId id = menu.native_id();
  // Only the menu's id is captured, not the Menu itself. on_main blocks a caller on another thread
  // until the main thread answers.
  return core->on_main([core, id]() -> base::Status {
    std::optional<MenuId> before;
    {
      std::lock_guard lock(core->mutex);
      if (!core->menus.count(id)) return base::error("the menu no longer exists");
      // The previous menu id, possibly none, is kept so that a failed backend call can restore it.
      // The lock is not held across the backend call.
      before = std::exchange(core->app_menu_id, id);
    }
    if (auto status = core->backend->set_app_menu(id); !status) {
      std::lock_guard lock(core->mutex);
      core->app_menu_id = before;
      return status;
    }
    return {};
  });
}

std::optional<Menu> AppHandle::menu() const {
  std::lock_guard lock(core_->mutex);
  if (!core_->app_menu_id) return std::nullopt;
  return Menu(core_, *core_->app_menu_id);
}

base::Status AppHandle::on_menu_event(MenuEventHandler handler) const {
  std::lock_guard lock(core_->mutex);
  // tear_down resets the listener to null. Before that, the first listener set stays.
  if (core_->menu_event_handler) return base::error("the application's menu listener is set already");
  core_->menu_event_handler = std::move(handler);
  return {};
}

std::optional<TrayIcon> AppHandle::tray_by_id(std::string_view id) const {
  std::lock_guard lock(core_->mutex);
  for (const auto& [native, spec] : core_->trays) {
    if (spec.id == id) return TrayIcon(core_, native, spec.id);
  }
  return std::nullopt;
}

void AppHandle::set_about_metadata(AboutMetadata metadata) const {
  std::lock_guard lock(core_->mutex);
  core_->about = std::move(metadata);
}

std::optional<AboutMetadata> AppHandle::about_metadata() const {
  std::lock_guard lock(core_->mutex);
  return core_->about;
}

// Read without the lock: the plugin list is only written while building.
const std::vector<std::shared_ptr<Plugin>>& AppHandle::plugins() const { return core_->plugins; }
const PackageInfo& AppHandle::package_info() const { return core_->context.package; }
const AppConfig& AppHandle::config() const { return core_->context.config; }
std::string AppHandle::app_name() const { return core_->app_name(); }

std::optional<json::Json> AppHandle::plugin_config(std::string_view name) const {
  const auto& sections = core_->context.config.plugins;
  auto it = sections.find(name);
  // A missing section gives nullopt. A found one is returned as a copy.
  if (it == sections.end()) return std::nullopt;
  return it->second;
}

const Context& AppHandle::context() const { return core_->context; }
const std::vector<std::string>& AppHandle::args() const { return core_->args; }
const PathResolver& AppHandle::path() const { return *core_->paths; }
Backend& AppHandle::backend() const { return *core_->backend; }

// --- App -----------------------------------------------------------------------------------------

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

App::~App() {
  // A moved-from App holds a null core and tears nothing down.
  if (core_) core_->tear_down();
}

AppHandle App::handle() const { return AppHandle(core_); }

void App::run(RunEventHandler on_run_event) {
  {
    std::lock_guard lock(core_->mutex);
    // Stored before the loop starts, because on_ready emits Ready through this handler.
    core_->run_event_handler = std::move(on_run_event);
  }
  auto core = core_;
  // The backend calls on_ready once the loop is ready. nullopt means the loop keeps running
  // without blocking this call.
  std::optional<int> ended = core->backend->run([core] { core->on_ready(); });
  if (!ended) return;  // the loop goes on without us (headless)
  // The loop ended without exit(), e.g. the desktop session closed it: save as exit would.
  core->run_exit(*ended, false);
  core->backend->end_process(*ended);
}

// --- AppBuilder ----------------------------------------------------------------------------------

AppBuilder::AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

AppBuilder& AppBuilder::clock(std::shared_ptr<base::Clock> clock) {
  clock_ = std::move(clock);
  return *this;
}

AppBuilder& AppBuilder::environment(PathResolver::Env env) {
  env_ = std::move(env);
  return *this;
}

base::Result<App> AppBuilder::build(std::shared_ptr<Backend> backend, Context context) {
  // Rejected before any core exists, so nothing needs tearing down.
  if (!backend) return base::error("no backend to build the application on");
  // Before any of the application's threads can reach libcurl (the updater, the install report).
  (void)http_library_ready();
  auto core = std::make_shared<detail::AppCore>();
  core->backend = std::move(backend);
  core->clock = clock_ ? clock_ : std::make_shared<ProcessClock>();
  core->args = args_;
  core->runtime = std::make_unique<AsyncRuntime>(core->clock);
  // The path resolver reads the identifier from `context` before `context` is moved into the core
  // on the next line. Swapping these two lines would make it read a moved-from context.
  core->paths = std::make_unique<PathResolver>(context.config.identifier, env_ ? env_ : PathResolver::process_env());
  core->context = std::move(context);
  core->plugins = plugins_;
  core->invoke_handler = invoke_handler_;
  core->setup = setup_;
  core->window_event_handler = window_event_handler_;
  // Every early return below destroys `app`, whose destructor calls tear_down on the half-built
  // core.
  App app(core);  // from here on, a failure tears the core down again

  if (auto status = core->backend->init(*core); !status) return base::error("cannot start the desktop: " + status.error());
  AppHandle handle(core);
  // Plugins initialise in registration order. The first failure stops the loop, and its error is
  // prefixed with that plugin's name.
  for (const auto& plugin : core->plugins) {
    if (auto status = plugin->initialize(handle); !status) {
      return base::error(fmt::format("plugin {}: {}", plugin->name(), status.error()));
    }
  }
  // URLs the process was launched with reach the plugins only after all of them have initialised,
  // and before setup runs.
  if (auto launch_urls = core->backend->launch_urls(); !launch_urls.empty()) core->urls_opened(launch_urls);
  return app;
}

}  // namespace quillmore::framework
