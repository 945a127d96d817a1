#include "platform/macos/status_bar_button.h"

#include <map>

namespace quillmore::platform::macos {

namespace {

// The system font's advances in ems, close enough to the real font's for the stand-in's layout:
// monospaced digits share one width, so that a changing count does not make its pill jump.
double advance_in_ems(char c, bool monospaced_digits) {
  if (c >= '0' && c <= '9') return monospaced_digits ? 0.62 : 0.58;
  switch (c) {
    case '+': return 0.62;
    case '!': return 0.30;
    case ' ': return 0.28;
    default: return 0.58;
  }
}

constexpr double kLineHeightInEms = 1.19;

std::map<std::uint64_t, NSStatusBarButton>& buttons() {
  static std::map<std::uint64_t, NSStatusBarButton> all;
  return all;
}

}  // namespace

NSColor NSColor::systemOrangeColor() { return {"systemOrangeColor", 255, 149, 0}; }
NSColor NSColor::systemRedColor() { return {"systemRedColor", 255, 59, 48}; }
NSColor NSColor::systemBlueColor() { return {"systemBlueColor", 0, 122, 255}; }
NSColor NSColor::whiteColor() { return {"whiteColor", 255, 255, 255}; }

NSFont NSFont::monospacedDigitSystemFontOfSize(double size, double weight) { return NSFont{size, weight, true}; }

NSSize text_size(const std::string& text, const TextAttributes& attributes) {
  NSFont font = attributes.font.value_or(NSFont{13, NSFontWeightRegular, false});
  double ems = 0;
  for (char c : text) ems += advance_in_ems(c, font.monospaced_digits);
  return NSSize{ems * font.point_size, kLineHeightInEms * font.point_size};
}

void GraphicsContext::fill_rounded_rect(NSRect rect, double x_radius, double y_radius) {
  fills_.push_back(Fill{rect, x_radius, y_radius, fill_});
}

void GraphicsContext::draw_string(const std::string& text, const TextAttributes& attributes, NSPoint point) {
  texts_.push_back(Text{text, attributes, point});
}

void NSStatusBarButton::set_attributed_title(NSAttributedString title) {
  std::vector<DrawnAttachment> drawn;
  for (const auto& attachment : title.attachments) {
    DrawnAttachment out;
    out.bounds_origin = attachment.bounds.origin;
    if (attachment.image) {
      out.image_size = attachment.image->size;
      if (attachment.image->drawing_handler) {
        out.drawn = attachment.image->drawing_handler(out.drawing, NSRect{{0, 0}, attachment.image->size});
      }
    }
    drawn.push_back(std::move(out));
  }
  title_ = std::move(title);
  drawn_ = std::move(drawn);
  ++title_changes_;
}

NSStatusBarButton& status_bar_button(std::uint64_t status_item) { return buttons()[status_item]; }

void reset_status_bar_buttons_for_tests() { buttons().clear(); }

}  // namespace quillmore::platform::macos
