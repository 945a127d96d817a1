#pragma once
// A launch's arguments (deep links and test switches), this launch's and every later one's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace quillmore::launch {

// `args` start with the program path. Each argument is acted on at once, in order; anything that
// is no test switch and no link of a scheme beginning with "quillmore" is passed over silently.
// Any thread.
void handle_launch_args(const framework::AppHandle& app, const std::vector<std::string>& args);

// A later launch handed its arguments and working folder over to this instance: its arguments are
// read, then the main window comes forward unless a test switch was among them. A hand-over that
// arrives before this launch's own arguments were read (setup still running) is dropped with a
// warning.
void second_instance_handler(const framework::AppHandle& app, std::vector<std::string> args, std::string cwd);

// The numbers of a "--test-badge=" value, in order: pieces between commas, trimmed, each an
// optional "+" and decimal digits up to 4294967295; other pieces are skipped.
std::vector<std::uint32_t> parse_badge_counts(std::string_view value);

// Whether `arg` keeps a second launch from bringing the main window forward.
bool is_test_switch(std::string_view arg);

// Shows the test notification 2 s after it starts (on the runtime's clock), then logs and traces
// whether it was shown.
void test_notification_task(framework::AppHandle app, std::optional<std::string> sound_name,
                            std::optional<std::string> open_path);

}  // namespace quillmore::launch
