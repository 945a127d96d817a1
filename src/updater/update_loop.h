#pragma once
// Update checks: in the background 15 s after start and then 6 hours after each check has ended,
// and one check per click on "Check for Updates…". A newer version is installed only when the user
// chooses "Restart now".

#include <chrono>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/dialog.h"

namespace quillmore::updater {

inline constexpr std::chrono::seconds kFirstCheckDelay{15};
inline constexpr std::chrono::seconds kCheckInterval{21600};

// Starts update_loop on the asynchronous runtime, detached.
void spawn_update_loop(const framework::AppHandle& app);

// The background loop: never ends by itself.
void update_loop(const framework::AppHandle& app);

// Starts one interactive check on the asynchronous runtime, detached. One check runs at a time: a
// click while one runs only says so.
void spawn_update_check(const framework::AppHandle& app);

// One check with its dialogs and, when the user agrees, the download, installation and restart.
// While another check runs, an interactive one shows "An update check is already running." and a
// background one skips. An update that cannot be installed here is not offered: the check logs why
// and, when interactive, shows it as a failed installation.
// Blocks the calling runtime thread while the question is open; never call it on the main thread.
void check_for_updates(const framework::AppHandle& app, bool interactive);

// Waits on the runtime's blocking pool; a wait that fails (the runtime is shutting down) counts as
// done.
void sleep_on_blocking_pool(const framework::AppHandle& app, std::chrono::milliseconds duration);

// Shows a message dialog with a single "OK" and returns at once; a dialog that cannot be posted is
// dropped.
void show_update_dialog(const framework::AppHandle& app, const std::string& title, const std::string& message,
                        framework::MessageKind kind);

// What the question adds after its sentence: "\n\n" and the notes as they are, or nothing when
// there are none or they are only white space.
std::string notes_suffix(const std::optional<std::string>& release_notes);

}  // namespace quillmore::updater
