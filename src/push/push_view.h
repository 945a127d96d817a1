#pragma once
// PushRegistrationView: the page's picture of the push state, its written forms, and publishing it
// to the page.

#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "push/push_state.h"

namespace quillmore::push {

struct PushRegistrationView {
  std::string state{};  // "unavailable", "pending", "registered", "failed"
  std::optional<std::string> token{};
  std::optional<std::string> bundle_id{};
  std::optional<std::string> environment{};
  std::optional<std::string> error{};
  friend bool operator==(const PushRegistrationView&, const PushRegistrationView&) = default;
};

// A copy of AppState's push state, taken under its lock (unavailable before AppState exists).
PushState current_push_state(const framework::AppHandle& app);

// The view of a state; `bundle_id` appears only in the registered view.
PushRegistrationView view_of(const PushState& state, const std::string& bundle_id);

// The view of the current state.
PushRegistrationView push_registration_view(const framework::AppHandle& app);

// Appends the compact form: one JSON object without white space, the present fields in the order
// state, token, bundleId, environment, error; absent ones left out.
void write_push_view(const PushRegistrationView& view, std::string& out);

// The pretty form of the push-state file: the same fields in the same order, one a line, indented
// by two spaces, between a brace on the first line and a brace alone on the last; no line break
// after the closing brace.
std::string pretty_push_view(const PushRegistrationView& view);

// Tells the page in the main window the current push view: sets the bootstrap global's `push` and
// fires the DOM event "quillmore:push" with the view as its detail.
void publish_push(const framework::AppHandle& app);

// The publishing script with the compact view in it.
std::string push_script(std::string_view compact_view);

}  // namespace quillmore::push
