#pragma once
// What becomes of the system's answer: the state kept in AppState, the log line, the trace record
// and the page's copy; and the thread that asks again every 60 s while the last answer was a
// failure.

#include <chrono>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "push/push_state.h"

namespace quillmore::push {

inline constexpr std::chrono::seconds kPushRetryInterval{60};

// on_push_result bound to the application and the environment: the callback that
// push_result_handler keeps. Any thread; it posts the new state to the main thread.
PushResultHandler push_result_callback(const framework::AppHandle& app, std::string environment);

// Main thread: stores the new state and, when it differs from the one before, logs, traces and
// publishes it.
void push_registration_result(const framework::AppHandle& app, PushState state);

// The last 8 characters of a token, the whole token when it is shorter: all the log ever shows.
std::string_view token_tail(std::string_view token);

// The body of the retry thread: every 60 s on the application's clock, a registration on the main
// thread while the state is failed. It holds the application weakly and ends once it is gone.
void push_retry_loop(framework::AppHandle app, std::string environment);

// Starts push_retry_loop on a detached thread; a thread that cannot start ends the process.
void spawn_push_retry_loop(const framework::AppHandle& app, const std::string& environment);

}  // namespace quillmore::push
