#include "launch/launch_args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "base/file.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "links/deep_links.h"
#include "log/log.h"
#include "notify/notification.h"
#include "push/push_view.h"
#include "state/notification_click.h"
#include "trace/record.h"
#include "tray/tray.h"
#include "url/url.h"
#include "window/lifecycle.h"

namespace quillmore::launch {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWindowTarget = "quillmore_desktop_lib::window";
constexpr std::string_view kLinksTarget = "quillmore_desktop_lib::links";
constexpr std::string_view kPushTarget = "quillmore_desktop_lib::push";

constexpr std::string_view kTestWindow = "--test-window=";
constexpr std::string_view kTestBadge = "--test-badge=";
constexpr std::string_view kTestPushToken = "--test-push-token=";
constexpr std::string_view kTestClick = "--test-click=";
constexpr std::string_view kTestNotification = "--test-notification";
constexpr std::string_view kSoundName = "--sound-name=";
constexpr std::string_view kOpen = "--open=";

constexpr std::array<std::string_view, 6> kTestSwitchPrefixes = {kTestWindow, kTestBadge, kSoundName,
                                                                 kOpen,       kTestClick, kTestPushToken};

constexpr auto kTestNotificationDelay = std::chrono::seconds(2);

constexpr std::string_view kNotAPlainFile = "not a regular file";

// Marks an application whose own launch arguments have been read, so setup has got that far.
struct FirstLaunchRead {};

using base::trim;

std::optional<std::uint32_t> read_count(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

// The first value of an argument with `prefix` anywhere in the launch, program path excluded.
std::optional<std::string> first_value(const std::vector<std::string>& args, std::string_view prefix) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::string_view(args[i]).starts_with(prefix)) return args[i].substr(prefix.size());
  }
  return std::nullopt;
}

void test_window(const framework::AppHandle& app, const std::string& state) {
  auto main = app.get_window("main");
  if (!main) return;
  if (state == "front") {
    window::show_main_window(app);
  } else if (state == "closed") {
    window::hide_main_window(*main);
  } else if (state == "minimized") {
    (void)main->minimize();
  } else {
    log::warn(kWindowTarget, "--test-window: unknown state {}", state);
    return;
  }
  trace::record_trace("shell", "window.test", json::Json{{"state", state}});
}

void test_badge(const framework::AppHandle& app, const std::string& value) {
  const auto counts = parse_badge_counts(value);
  if (counts.size() == 1) {
    tray::set_counts(app, counts[0], std::nullopt);
  } else if (counts.size() == 2) {
    // Both counts are 32-bit; their total stops at the largest one rather than wrapping to a small number.
    const std::uint64_t sum = std::uint64_t{counts[0]} + counts[1];
    const auto total = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    tray::set_counts(app, total, state::UnreadBreakdown{.needs_human = counts[0], .waiting = counts[1]});
  } else {
    log::warn(kLinksTarget, "--test-badge: expected <count> or <needsHuman>,<waiting>, got {}", value);
  }
}

base::Status errno_error(int error) { return base::error(std::error_code(error, std::generic_category()).message()); }

// The token goes only into a plain file that its owner alone can read. The open neither follows a
// link (which could send the token anywhere) nor waits (a FIFO would hold this launch, and every
// launch queued behind it, until someone reads it); the file is emptied only once it is known to
// be a plain file and private, so one that cannot be made private keeps what it held.
base::Status write_push_file(const std::string& path, const std::string& text) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!fd) {
    // ELOOP: the path names a link; ENXIO: a FIFO nobody reads, or a socket.
    if (errno == ELOOP || errno == ENXIO) return base::error(std::string(kNotAPlainFile));
    return errno_error(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno_error(errno);
  if (!S_ISREG(info.st_mode)) return base::error(std::string(kNotAPlainFile));
  if (::fchmod(fd.get(), 0600) != 0) return errno_error(errno);
  if (::ftruncate(fd.get(), 0) != 0) return errno_error(errno);
  if (!base::write_all(fd.get(), text)) return errno_error(errno);
  if (fd.close() != 0) return errno_error(errno);
  return {};
}

void test_push_token(const framework::AppHandle& app, const std::string& path) {
  const auto text = push::pretty_push_view(push::push_registration_view(app));
  if (auto status = write_push_file(path, text); !status) {
    log::warn(kPushTarget, "push: cannot write {}: {}", path, status.error());
    return;
  }
  log::info(kPushTarget, "push: registration written to {}", path);
}

void test_click(const framework::AppHandle& app, const std::string& value) {
  state::NotificationClick click;
  if (value.starts_with('/')) {
    click.path = value;
  } else if (const auto comma = value.find(','); comma != std::string::npos) {
    click.conv_id = value.substr(0, comma);
    click.sender_id = value.substr(comma + 1);
  } else {
    click.conv_id = value;
  }
  links::route_notification_click(app, std::move(click));
}

void start_test_notification(const framework::AppHandle& app, const std::vector<std::string>& args) {
  auto sound_name = first_value(args, kSoundName);
  auto open_path = first_value(args, kOpen);
  (void)app.runtime().spawn([app, sound_name = std::move(sound_name), open_path = std::move(open_path)]() mutable {
    test_notification_task(std::move(app), std::move(sound_name), std::move(open_path));
  });
}

void deep_link(const framework::AppHandle& app, std::string_view arg) {
  auto url = url::Url::parse(arg);
  if (!url || !url->scheme().starts_with("quillmore")) return;
  links::route_deep_link(app, *url);
}

}  // namespace

std::vector<std::uint32_t> parse_badge_counts(std::string_view value) {
  std::vector<std::uint32_t> counts;
  while (true) {
    const auto comma = value.find(',');
    if (auto count = read_count(trim(value.substr(0, comma)))) counts.push_back(*count);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return counts;
}

bool is_test_switch(std::string_view arg) {
  if (arg == kTestNotification) return true;
  for (auto prefix : kTestSwitchPrefixes) {
    if (arg.starts_with(prefix)) return true;
  }
  return false;
}

void test_notification_task(framework::AppHandle app, std::optional<std::string> sound_name,
                            std::optional<std::string> open_path) {
  // A wait cut short (the runtime on its way out) still shows the notification.
  (void)app.runtime().sleep(kTestNotificationDelay);
  const bool shown = notify::show_notification(app, "Test notification", "If you can read this, notifications work.",
                                               true, std::move(sound_name), std::move(open_path));
  log::info(kLinksTarget, "test notification shown: {}", shown);
  trace::record_trace("shell", "test-notification", json::Json{{"shown", shown}});
}

void handle_launch_args(const framework::AppHandle& app, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with(kTestWindow)) {
      test_window(app, std::string(arg.substr(kTestWindow.size())));
    } else if (arg.starts_with(kTestBadge)) {
      test_badge(app, std::string(arg.substr(kTestBadge.size())));
    } else if (arg.starts_with(kTestPushToken)) {
      test_push_token(app, std::string(arg.substr(kTestPushToken.size())));
    } else if (arg.starts_with(kTestClick)) {
      test_click(app, std::string(arg.substr(kTestClick.size())));
    } else if (arg == kTestNotification) {
      start_test_notification(app, args);
    } else {
      deep_link(app, arg);
    }
  }
  app.manage(std::make_shared<FirstLaunchRead>());
}

void second_instance_handler(const framework::AppHandle& app, std::vector<std::string> args, std::string) {
  // Before setup has read this launch's own arguments, the shared state and the main window may not
  // exist yet; the later launch's arguments are dropped then rather than acted on half-way.
  if (!app.state<FirstLaunchRead>()) {
    log::warn(kWindowTarget, "second launch before setup finished: its arguments are dropped");
    return;
  }
  handle_launch_args(app, args);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_test_switch(args[i])) return;
  }
  window::show_main_window(app);
}

}  // namespace quillmore::launch
