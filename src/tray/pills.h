#pragma once
// The coloured count pills of the status item's title: "!" while notifications are off, then the
// customers who want a person (red) and the conversations waiting for a reply (blue).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/app.h"
#include "platform/macos/status_bar_button.h"

namespace quillmore::tray {

// The number itself up to 99, "99+" beyond.
std::string pill_label(std::uint32_t n);

struct Pill {
  std::string label;
  platform::macos::NSColor colour;
};

// In the order they are shown; a count of 0 has no pill.
std::vector<Pill> count_pills(std::uint32_t first, std::uint32_t second, bool notifications_off);

// The pill as an image drawn on demand (white semibold label on a rounded field), 3 points wider
// than its field so that it stands apart from what comes before it.
std::shared_ptr<platform::macos::NSImage> pill_image(const std::string& label, const platform::macos::NSColor& colour);

// Sets the pills as the status-bar button's attributed title and draws them into the status
// item's picture. Main thread only; elsewhere it does nothing.
void draw_count_pills(const framework::AppHandle& app, const framework::TrayIcon& tray, std::uint32_t first,
                      std::uint32_t second, bool notifications_off);

}  // namespace quillmore::tray
