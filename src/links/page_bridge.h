#pragma once
// In-app routes delivered to the dashboard page through its bridge object `window.__quillmore`.

#include <string>
#include <string_view>

#include "framework/app.h"

namespace quillmore::links {

// A text that begins with "/" and whose second character, if any, is not "/".
bool is_in_app_route(std::string_view route);

// The script run in the page now (bridge_script.js): the call when the bridge object is there,
// else, in a page with the bootstrap global (the dashboard before its bridge is up), a load of
// base address + route. The start page, known by its own scheme (the framework's asset scheme),
// is the one exception: it gets the route as the global's `path`, which it opens when it hands
// over, so that a route never takes the start page's place (and its probing) while the dashboard
// cannot be reached. `call` is an expression made by the shell that uses the bridge object as `b`;
// it and `base_json` and `route_json` go in as they are, so every value in them must already be
// JSON-encoded.
std::string bridge_script(std::string_view call, std::string_view base_json, std::string_view route_json);

// The script kept for the dashboard (waiting_bridge_script.js): tries the call at once and then
// every 100 ms, 100 tries in all; it never loads an address itself.
std::string waiting_bridge_script(std::string_view call);

// Delivers an in-app route to the dashboard, or refuses (and logs) anything that is not one.
void open_route(const framework::AppHandle& app, std::string_view route);

// Shows the main window and runs `call` in its page, falling back to loading the route; until a
// dashboard page has loaded, the newest call also waits in AppState for it. Any thread.
void call_page_bridge(const framework::AppHandle& app, std::string_view call, std::string_view route);

}  // namespace quillmore::links
