#pragma once
// Push registration.

#include "framework/app.h"

namespace quillmore::push {

// The push step of setup, its last: decides whether push is available and registers for it.
void setup_push(const framework::AppHandle& app);

// Tells the page in the main window the current push view.
void publish_push(const framework::AppHandle& app);

}  // namespace quillmore::push
