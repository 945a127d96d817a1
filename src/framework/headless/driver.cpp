/*
 * Lets a test thread act as the user, a page and the system against an application built on the
 * shared HeadlessBackend, then read back what the backend recorded. Each simulated event first
 * resolves a window label to a live window id, then calls the BackendEvents that the backend
 * received in init, so handlers run on the caller's thread without pumping. Posted closures wait
 * in the backend's queue and run only in pump(), run_until_idle() and the wait inside
 * invoke_text(). Each closure is taken out under the backend mutex and run with the mutex
 * released. Menu and status-item reads go through the AppCore behind those events, under the
 * core's own mutex.
 */
#include "framework/headless/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "framework/app_core.h"
#include "framework/download_folder.h"

namespace quillmore::framework::headless {

namespace {
using Clock = std::chrono::steady_clock;
// One wait on the activity condition lasts at most this long, so a runtime that goes idle or a
// passed deadline is noticed within about 2 ms even when nothing posts.
constexpr auto kSlice = std::chrono::milliseconds(2);
}  // namespace

// The backend is held through a shared pointer that backend() hands to the builder, so the
// application can keep it alive past the driver.
Driver::Driver() : backend_(std::make_shared<HeadlessBackend>()) {}

Driver::~Driver() {
  // Closures still queued may hold the application; drop them with the driver.
  std::deque<std::function<void()>> dropped;
  // The lock is declared after `dropped`, so it is released first and the closures are destroyed
  // unlocked; a closure whose destructor posts or locks the mutex then cannot deadlock.
  std::lock_guard lock(backend_->mutex_);
  dropped.swap(backend_->queue_);
}

BackendEvents& Driver::events() const {
  // events_ is set only by the backend's init, so this must not be called before the build; the
  // reference is still used after the lock is released.
  std::lock_guard lock(backend_->mutex_);
  return *backend_->events_;
}

AsyncRuntime* Driver::runtime() const {
  BackendEvents* events;
  {
    std::lock_guard lock(backend_->mutex_);
    events = backend_->events_;
  }
  // Null when the events object is not an AppCore or has no runtime; run_until_idle reads null as
  // nothing to wait for.
  auto* core = dynamic_cast<detail::AppCore*>(events);
  return core && core->runtime ? core->runtime.get() : nullptr;
}

detail::AppCore* Driver::core() const {
  std::lock_guard lock(backend_->mutex_);
  return dynamic_cast<detail::AppCore*>(backend_->events_);
}

std::optional<WindowId> Driver::live_window(std::string_view label) const {
  std::lock_guard lock(backend_->mutex_);
  // Walked from the highest window id down, skipping destroyed windows, so a label reused after a
  // close resolves to the open window and not the old one.
  for (auto it = backend_->windows_.rbegin(); it != backend_->windows_.rend(); ++it) {
    if (!it->second.destroyed && it->second.spec.label == label) return it->first;
  }
  return std::nullopt;
}

// --- the main thread ---------------------------------------------------------------------------------

std::size_t Driver::pump() {
  // The count includes closures posted by closures run here: two queued, the first posting one
  // more, gives 3.
  std::size_t count = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(backend_->mutex_);
      // The loop stops only on finding the queue empty, so a closure that reposts itself every
      // time keeps pump() running.
      if (backend_->queue_.empty()) return count;
      task = std::move(backend_->queue_.front());
      backend_->queue_.pop_front();
    }
    // Run with the mutex released, so the closure can post, which takes the same mutex.
    task();
    ++count;
  }
}

bool Driver::run_until_idle(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  // The runtime is looked up once; a runtime created after this point is not waited for.
  AsyncRuntime* rt = runtime();
  while (true) {
    pump();
    bool queue_empty;
    {
      std::unique_lock lock(backend_->mutex_);
      queue_empty = backend_->queue_.empty();
    }
    // Settled only when the queue is empty and no runtime task is busy; otherwise fall through to
    // the deadline check and a short wait.
    if (queue_empty && (rt == nullptr || rt->busy() == 0)) {
      // Settled: a task that just ended may have posted on its way out; look once more.
      std::lock_guard lock(backend_->mutex_);
      // If something was posted between the check and here, go around and pump again instead of
      // reporting idle.
      if (backend_->queue_.empty()) return true;
      continue;
    }
    // The deadline is checked only when not settled, so with a zero timeout one pump still runs
    // and true is returned if that settles everything.
    if (Clock::now() >= deadline) return false;
    std::unique_lock lock(backend_->mutex_);
    // post() notifies activity_, so a new closure wakes this wait early; otherwise it times out
    // after kSlice to recheck the runtime.
    backend_->activity_.wait_for(lock, kSlice, [&] { return !backend_->queue_.empty(); });
  }
}

// --- before the build --------------------------------------------------------------------------------

void Driver::set_launch_urls(std::vector<std::string> urls) {
  std::lock_guard lock(backend_->mutex_);
  // Read back by the backend's launch_urls(), so it must be set before the application asks for
  // it.
  backend_->launch_urls_ = std::move(urls);
}

void Driver::fail(std::string operation, std::string error) {
  std::lock_guard lock(backend_->mutex_);
  // One error per operation name: a second call for the same name replaces the earlier error.
  backend_->failures_[std::move(operation)] = std::move(error);
}

void Driver::clear_failures() {
  std::lock_guard lock(backend_->mutex_);
  backend_->failures_.clear();
}

// --- a page ------------------------------------------------------------------------------------------

InvokeAnswer Driver::invoke(std::string_view window, std::string command, json::Json args, std::string_view frame_url,
                            bool main_frame, std::chrono::milliseconds timeout) {
  // A page hands over text, never a value: the arguments take the same way in as a real page's.
  return invoke_text(window, std::move(command), json::dump_sorted(args), frame_url, main_frame, timeout);
}

InvokeAnswer Driver::invoke_text(std::string_view window, std::string command, std::string_view args_json,
                                 std::string_view frame_url, bool main_frame, std::chrono::milliseconds timeout) {
  // The window, the URL and the arguments are checked in that order; the first failure is returned
  // as a rejection and the application sees nothing.
  auto id = live_window(window);
  if (!id) return InvokeAnswer{false, nullptr, "no window " + std::string(window)};
  auto url = url::Url::parse(frame_url);
  if (!url) return InvokeAnswer{false, nullptr, "not a URL: " + std::string(frame_url)};
  auto args = read_invoke_args(command, args_json);
  if (!args) return InvokeAnswer{false, nullptr, args.error()};
  struct Slot {
    std::mutex mutex;
    std::optional<InvokeAnswer> answer;
  };
  // Shared with the answer callback, so an answer that arrives after the "no answer" timeout still
  // writes into a live slot instead of freed memory.
  auto slot = std::make_shared<Slot>();
  IncomingInvoke incoming{std::move(command), std::move(*args), *url, main_frame, [slot](InvokeAnswer answer) {
                            std::lock_guard lock(slot->mutex);
                            slot->answer = std::move(answer);
                          }};
  // A handler may answer at once, so the slot is checked before the first pump.
  events().invoke(*id, std::move(incoming));
  auto deadline = Clock::now() + timeout;
  while (true) {
    {
      std::lock_guard lock(slot->mutex);
      if (slot->answer) return *slot->answer;
    }
    // The deadline is checked before pumping, so a closure that would answer is not run once time
    // is up.
    if (Clock::now() >= deadline) return InvokeAnswer{false, nullptr, "no answer"};
    pump();
    std::unique_lock lock(backend_->mutex_);
    // Sleeps until something is posted or kSlice passes, then checks the slot again.
    backend_->activity_.wait_for(lock, kSlice, [&] { return !backend_->queue_.empty(); });
  }
}

void Driver::page_load(std::string_view window, std::string_view url, PageLoadEvent event) {
  auto id = live_window(window);
  auto parsed = url::Url::parse(url);
  // An unknown window or an unparsable URL is ignored without any report.
  if (!id || !parsed) return;
  if (event == PageLoadEvent::finished) {
    std::lock_guard lock(backend_->mutex_);
    // Only a finished load changes the address, and it does so before the handlers run, so they
    // already see the new URL.
    backend_->windows_[*id].url = *parsed;
  }
  events().page_load(*id, *parsed, event);
}

void Driver::load_page(std::string_view window, std::string_view url) {
  page_load(window, url, PageLoadEvent::started);
  page_load(window, url, PageLoadEvent::finished);
}

std::optional<Decision> Driver::navigate(std::string_view window, std::string_view url) {
  auto id = live_window(window);
  auto parsed = url::Url::parse(url);
  if (!id || !parsed) return std::nullopt;
  return events().navigation_requested(*id, *parsed);
}

std::optional<NewWindowResponse> Driver::new_window(std::string_view window, std::string_view url,
                                                   WindowFeatures features) {
  auto id = live_window(window);
  auto parsed = url::Url::parse(url);
  if (!id || !parsed) return std::nullopt;
  return events().new_window_requested(*id, *parsed, features);
}

std::optional<Driver::DownloadDecision> Driver::request_download(std::string_view window, std::string_view url,
                                                                 std::filesystem::path proposed) {
  auto id = live_window(window);
  auto parsed = url::Url::parse(url);
  if (!id || !parsed) return std::nullopt;
  // The request is passed by reference so the handler can change the destination and supply a
  // placer; both are read back from it afterwards.
  DownloadRequested request{*parsed, std::move(proposed), nullptr};
  Decision decision = events().download_requested(*id, request);
  return DownloadDecision{decision, std::move(request.destination), std::move(request.place)};
}

std::optional<std::filesystem::path> Driver::complete_download(std::string_view window, std::string url,
                                                              const DownloadDecision& decision, std::string_view body) {
  // Anything but allow ends here, and no end of download is reported.
  if (decision.decision != Decision::allow) return std::nullopt;
  std::optional<std::filesystem::path> placed;
  if (auto writing = DownloadFolder::beside(decision.destination)) {
    const auto written = writing->file_for(decision.destination);
    // O_EXCL makes the write fail when the file already exists, and O_NOFOLLOW refuses a symbolic
    // link at that name, so nothing already there is overwritten.
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A single write must take the whole body; a short write counts as a failure.
    bool saved = fd >= 0 && ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    // A failed close also fails the save, but the descriptor is closed either way.
    if (fd >= 0) saved = ::close(fd) == 0 && saved;
    if (saved) {
      // `placed` stays empty unless the placer returns a path, so a failure at any step yields
      // nullopt.
      if (auto place = place_download(decision.place, written, decision.destination)) placed = *place;
    }
  }
  // On failure the end names the intended destination and reports no success.
  finish_download(window, std::move(url), placed.value_or(decision.destination), placed.has_value());
  return placed;
}

void Driver::finish_download(std::string_view window, std::string url, std::optional<std::filesystem::path> path,
                             bool success) {
  auto id = live_window(window);
  // A download whose window has closed ends without any report.
  if (!id) return;
  events().download_finished(*id, DownloadFinished{std::move(url), std::move(path), success});
}

// --- the user and the system -------------------------------------------------------------------------

bool Driver::request_close(std::string_view window) {
  auto id = live_window(window);
  if (!id) return false;
  events().close_requested(*id);
  std::lock_guard lock(backend_->mutex_);
  // Read after the handlers ran synchronously: the window is not destroyed when a handler kept it
  // open, and then the result is true.
  return !backend_->windows_[*id].destroyed;
}

void Driver::set_focus(std::string_view window, bool focused) {
  auto id = live_window(window);
  if (!id) return;
  std::vector<WindowId> lost;
  {
    std::lock_guard lock(backend_->mutex_);
    // Gaining focus takes it from every other live window; losing focus leaves the other windows
    // as they were.
    if (focused) {
      for (auto& [other_id, other] : backend_->windows_) {
        if (other_id != *id && other.focused && !other.destroyed) {
          other.focused = false;
          lost.push_back(other_id);
        }
      }
    }
    backend_->windows_[*id].focused = focused;
  }
  // Events are sent after the lock is released, so handlers can call back into the driver; windows
  // that lost focus are reported before the one that gained it.
  for (WindowId other : lost) events().window_focus_changed(other, false);
  events().window_focus_changed(*id, focused);
}

void Driver::set_geometry(std::string_view window, const Geometry& geometry) {
  auto id = live_window(window);
  if (!id) return;
  Geometry before;
  {
    std::lock_guard lock(backend_->mutex_);
    before = backend_->windows_[*id].geometry;
    backend_->windows_[*id].geometry = geometry;
  }
  // Only the parts that changed are reported, moved before resized: a new size at the same
  // position sends only window_resized.
  if (before.position != geometry.position) events().window_moved(*id, geometry.position);
  if (before.size != geometry.size) events().window_resized(*id, geometry.size);
}

bool Driver::click_titlebar_accessory(std::string_view window) {
  auto id = live_window(window);
  if (!id) return false;
  {
    std::lock_guard lock(backend_->mutex_);
    // Checked under the lock, but the event is sent after the lock is released.
    if (!backend_->windows_.at(*id).titlebar_accessory) return false;
  }
  events().titlebar_accessory_clicked(*id);
  return true;
}

void Driver::reopen() { events().reopen(); }

bool Driver::activate_tray_secondarily(std::string_view id) {
  auto record = tray(id);
  if (!record) return false;
  events().tray_secondary_activated(record->id);
  // Unlike the other events, this one also runs whatever its handlers posted.
  pump();
  return true;
}

void Driver::open_urls(std::vector<std::string> urls) { events().urls_opened(urls); }

bool Driver::request_exit() { return events().exit_requested(); }

bool Driver::click_menu_item(std::string_view id) {
  detail::AppCore* app = core();
  if (!app) return false;
  MenuItemId native = 0;
  std::optional<bool> checked;
  {
    std::lock_guard lock(app->mutex);
    // From the highest item id down, so the newest item with this id wins. Predefined items are
    // skipped because click_standard_item handles them.
    for (auto it = app->items.rbegin(); it != app->items.rend(); ++it) {
      const MenuItemSpec& spec = it->second.spec;
      if (spec.id == id && spec.kind != MenuItemKind::predefined) {
        native = it->first;
        // A native check item turns its mark over before it reports the click.
        if (spec.kind == MenuItemKind::check) checked = !spec.checked;
        break;
      }
    }
  }
  // Id 0 serves as "not found", so an item with id 0 cannot be clicked.
  if (native == 0) return false;
  // Sent after the core's mutex is released, so the handler can lock it again.
  events().menu_item_activated(native, checked, 0);
  return true;
}

bool Driver::click_standard_item(PredefinedKind kind) {
  detail::AppCore* app = core();
  if (!app) return false;
  MenuItemId native = 0;
  {
    std::lock_guard lock(app->mutex);
    for (auto it = app->items.rbegin(); it != app->items.rend(); ++it) {
      if (it->second.spec.kind == MenuItemKind::predefined && it->second.spec.predefined == kind) {
        native = it->first;
        break;
      }
    }
  }
  if (native == 0) return false;
  events().menu_item_activated(native, std::nullopt, 0);
  return true;
}

std::vector<DialogRecord> Driver::pending_dialogs() const {
  std::lock_guard lock(backend_->mutex_);
  std::vector<DialogRecord> out;
  for (const auto& [id, dialog] : backend_->dialogs_) {
    // Pending means the answer is still empty; answered dialogs stay in dialogs_ and are returned
    // by dialogs().
    if (!dialog.answer) out.push_back(dialog);
  }
  return out;
}

bool Driver::answer_dialog(DialogId id, bool ok) {
  DialogAnswer answer;
  {
    std::lock_guard lock(backend_->mutex_);
    auto it = backend_->dialogs_.find(id);
    // An unknown or already-answered id gives false, so a dialog is answered at most once.
    if (it == backend_->dialogs_.end() || it->second.answer) return false;
    it->second.answer = ok;
    // The callback is moved out and erased under the lock, then called without the lock so it can
    // show another dialog.
    answer = std::move(backend_->dialog_answers_[id]);
    backend_->dialog_answers_.erase(id);
  }
  // A dialog registered with an empty callback is still marked answered.
  if (answer) answer(ok);
  return true;
}

bool Driver::answer_dialog(bool ok) {
  auto pending = pending_dialogs();
  if (pending.empty()) return false;
  // The first record from pending_dialogs(), in the order dialogs_ iterates.
  return answer_dialog(pending.front().id, ok);
}

// --- records -----------------------------------------------------------------------------------------

std::optional<WindowRecord> Driver::window(std::string_view label) const {
  std::lock_guard lock(backend_->mutex_);
  for (auto it = backend_->windows_.rbegin(); it != backend_->windows_.rend(); ++it) {
    // Unlike live_window, destroyed windows are included, so a closed window can still be
    // inspected.
    if (it->second.spec.label == label) return it->second;
  }
  return std::nullopt;
}

std::vector<WindowRecord> Driver::windows() const {
  std::lock_guard lock(backend_->mutex_);
  std::vector<WindowRecord> out;
  for (const auto& [id, w] : backend_->windows_) out.push_back(w);
  return out;
}

std::vector<std::string> Driver::evaluated(std::string_view label) const {
  auto w = window(label);
  // An unknown label and a window with nothing evaluated both give an empty list.
  return w ? w->evaluated : std::vector<std::string>{};
}

std::vector<NotificationSpec> Driver::notifications() const {
  std::lock_guard lock(backend_->mutex_);
  // Returned as a copy taken under the lock, so the test can read it while the application keeps
  // recording.
  return backend_->notifications_;
}

void Driver::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(backend_->mutex_);
  backend_->monitors_ = std::move(monitors);
}

std::vector<std::string> Driver::opened_urls() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->opened_urls_;
}

std::vector<DialogRecord> Driver::dialogs() const {
  std::lock_guard lock(backend_->mutex_);
  std::vector<DialogRecord> out;
  for (const auto& [id, dialog] : backend_->dialogs_) out.push_back(dialog);
  return out;
}

std::optional<TrayRecord> Driver::tray(std::string_view id) const {
  detail::AppCore* app = core();
  if (!app) return std::nullopt;
  std::lock_guard lock(app->mutex);
  for (const auto& [native, spec] : app->trays) {
    // The first status item with this id, in the order the core's trays iterate.
    if (spec.id == id) return TrayRecord{native, spec};
  }
  return std::nullopt;
}

std::optional<MenuRecord> Driver::app_menu() const {
  detail::AppCore* app = core();
  if (!app) return std::nullopt;
  // Read before menu() locks the core's mutex.
  auto id = app->app_menu();
  if (!id) return std::nullopt;
  return menu(*id);
}

std::optional<MenuRecord> Driver::menu(MenuId id) const {
  detail::AppCore* app = core();
  if (!app) return std::nullopt;
  std::lock_guard lock(app->mutex);
  auto it = app->menus.find(id);
  if (it == app->menus.end()) return std::nullopt;
  return MenuRecord{id, it->second};
}

std::optional<MenuItemRecord> Driver::menu_item(MenuItemId id) const {
  detail::AppCore* app = core();
  if (!app) return std::nullopt;
  std::lock_guard lock(app->mutex);
  auto it = app->items.find(id);
  if (it == app->items.end()) return std::nullopt;
  return MenuItemRecord{id, it->second.spec, it->second.parent};
}

std::vector<MenuItemRecord> Driver::menu_items(std::string_view id) const {
  std::vector<MenuItemRecord> out;
  detail::AppCore* app = core();
  if (!app) return out;
  std::lock_guard lock(app->mutex);
  for (const auto& [native, entry] : app->items) {
    if (entry.spec.id == id) out.push_back(MenuItemRecord{native, entry.spec, entry.parent});
  }
  return out;
}

std::vector<AboutMetadata> Driver::about_dialogs() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->abouts_;
}

int Driver::app_shows() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->app_shows_;
}

int Driver::app_hides() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->app_hides_;
}

std::optional<int> Driver::exit_code() const {
  std::lock_guard lock(backend_->mutex_);
  // Stays empty until quit; later quits keep the first code.
  return backend_->exit_code_;
}

std::optional<int> Driver::process_end_code() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->process_end_code_;
}

std::vector<std::vector<std::string>> Driver::restarts() const {
  std::lock_guard lock(backend_->mutex_);
  return backend_->restarts_;
}

}  // namespace quillmore::framework::headless
