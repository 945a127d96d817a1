#include "tray/pills.h"

#include <utility>

namespace quillmore::tray {

namespace pm = platform::macos;

namespace {

constexpr double kLabelPoints = 10.5;
constexpr double kBelowBaseline = 3;  // the pills sit this far below the title's baseline

pm::TextAttributes label_attributes() {
  return pm::TextAttributes{pm::NSFont::monospacedDigitSystemFontOfSize(kLabelPoints, pm::NSFontWeightSemibold),
                            pm::NSColor::whiteColor()};
}

bool draw_pill(pm::GraphicsContext& context, const framework::PillGeometry& g, const std::string& label,
               const pm::NSColor& colour) {
  context.set_fill(colour);
  context.fill_rounded_rect(pm::NSRect{{g.field_x, 0}, {g.field_width, g.field_height}}, g.corner_radius,
                            g.corner_radius);
  context.draw_string(label, label_attributes(), pm::NSPoint{g.label.x, g.label.y});
  return true;
}

}  // namespace

std::string pill_label(std::uint32_t n) { return n <= 99 ? std::to_string(n) : "99+"; }

std::vector<Pill> count_pills(std::uint32_t first, std::uint32_t second, bool notifications_off) {
  std::vector<Pill> pills;
  if (notifications_off) pills.push_back(Pill{"!", pm::NSColor::systemOrangeColor()});
  if (first > 0) pills.push_back(Pill{pill_label(first), pm::NSColor::systemRedColor()});
  if (second > 0) pills.push_back(Pill{pill_label(second), pm::NSColor::systemBlueColor()});
  return pills;
}

std::shared_ptr<pm::NSImage> pill_image(const std::string& label, const pm::NSColor& colour) {
  pm::NSSize measured = pm::text_size(label, label_attributes());
  framework::PillGeometry g = framework::pill_geometry(framework::Size{measured.width, measured.height});
  auto image = std::make_shared<pm::NSImage>();
  image->size = pm::NSSize{g.image.width, g.image.height};
  image->flipped = false;
  image->drawing_handler = [g, label, colour](pm::GraphicsContext& context, pm::NSRect) {
    return draw_pill(context, g, label, colour);
  };
  return image;
}

void draw_count_pills(const framework::AppHandle& app, const framework::TrayIcon& tray, std::uint32_t first,
                      std::uint32_t second, bool notifications_off) {
  if (!app.is_main_thread()) return;
  auto item = tray.ns_status_item();
  if (!item) return;
  std::vector<Pill> pills = count_pills(first, second, notifications_off);

  pm::NSAttributedString title;
  std::vector<framework::TrayPill> picture;
  for (const auto& pill : pills) {
    auto image = pill_image(pill.label, pill.colour);
    pm::NSSize size = image->size;
    title.append_attachment(pm::NSTextAttachment{std::move(image), pm::NSRect{{0, -kBelowBaseline}, size}});
    picture.push_back(framework::TrayPill{pill.label, {pill.colour.red, pill.colour.green, pill.colour.blue}});
  }
  pm::status_bar_button(item->id).set_attributed_title(std::move(title));
  // The indicator host shows one picture: the same pills go into it beside the icon.
  (void)tray.set_pills(std::move(picture));
}

}  // namespace quillmore::tray
