#pragma once
// The page commands whose bodies live here or in the modules they reach. Each reads its
// arguments, acts, and answers its invoke exactly once.

#include <cstddef>

#include "framework/app.h"
#include "json/json.h"

namespace quillmore::commands {

// Limits of a page's trace record: the event's length in bytes and the data's compact size.
inline constexpr std::size_t kMaxTraceEvent = 40;
inline constexpr std::size_t kMaxTraceData = 2000;

// The answer of `app_info`, keys in the order version, flavour, appUrl, platform.
json::OrderedJson app_info(const framework::AppHandle& app);

void trace_command(const framework::AppHandle& app, framework::Invoke& invoke);
void notify(const framework::AppHandle& app, framework::Invoke& invoke);
void app_info_command(const framework::AppHandle& app, framework::Invoke& invoke);
void set_badge(const framework::AppHandle& app, framework::Invoke& invoke);
void ipc_check(const framework::AppHandle& app, framework::Invoke& invoke);
void open_external_command(const framework::AppHandle& app, framework::Invoke& invoke);
void window_focused(const framework::AppHandle& app, framework::Invoke& invoke);
void push_registration(const framework::AppHandle& app, framework::Invoke& invoke);
void enable_notifications_command(const framework::AppHandle& app, framework::Invoke& invoke);
void notification_permission(const framework::AppHandle& app, framework::Invoke& invoke);

}  // namespace quillmore::commands
