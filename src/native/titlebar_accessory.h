#pragma once
// The title-bar accessory of the main window: an orange button that says notifications are off
// and, when clicked, helps to switch them on. It is built with the platform's AppKit calls and
// shown by the main window's top bar.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/once_cell.h"
#include "framework/app.h"
#include "platform/macos/appkit_titlebar.h"
#include "platform/macos/objc_runtime.h"

namespace quillmore::native {

inline constexpr std::string_view kTitlebarTooltip =
    "Quillmore cannot tell you when a customer wants a person or a colleague writes. Click to turn notifications on.";

// What a click on the button does; set once, on the first state change that reaches the accessory
// step, then kept.
using TitlebarAction = std::function<void()>;
extern base::OnceCell<TitlebarAction> titlebar_action;

// The accessory shown now. Dropping it releases the view controller and the target.
struct TitlebarAccessory {
  std::string title;
  std::shared_ptr<platform::macos::NSTitlebarAccessoryViewController> view_controller;
  platform::macos::Id target;  // the one strong reference
};

// The slot of the accessory shown now; only the main thread touches it.
std::optional<TitlebarAccessory>& titlebar_accessory_slot();

// Declares QuillmoreTitlebarBadgeTarget once per process; a failure ends the process.
platform::macos::Class* declare_titlebar_badge_target();

// Brings the main window's accessory in line with `wanted` (none: no accessory): kept when its
// title is the same, removed or replaced otherwise. Skipped without a main window with its native
// window, and off the main thread. The action of the button calls `on_click` with the application.
void update_titlebar_accessory(const framework::AppHandle& app, std::optional<std::string> wanted,
                               std::function<void(const framework::AppHandle&)> on_click);

// For tests only, on the main thread: forgets the accessory shown (without removing it).
void reset_titlebar_accessory_for_tests();

}  // namespace quillmore::native
