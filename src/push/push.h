#pragma once
// Push registration.

#include <string>
#include <string_view>

#include "framework/app.h"

namespace quillmore::push {

// The push step of setup, its last: decides whether push is available and registers for it.
void setup_push(const framework::AppHandle& app);

// Tells the page in the main window the current push view: sets the bootstrap global's `push` and
// fires the DOM event "quillmore:push" with the view as its detail.
void publish_push(const framework::AppHandle& app);

// The publishing script with the compact view in it.
std::string push_script(std::string_view compact_view);

}  // namespace quillmore::push
