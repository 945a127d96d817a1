#pragma once
// The background update check.

#include "framework/app.h"

namespace quillmore::updater {

// Starts the update loop on the asynchronous runtime, detached.
void spawn_update_loop(const framework::AppHandle& app);

}  // namespace quillmore::updater
