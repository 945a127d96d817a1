#include "tray/pills.h"

#include <utility>

namespace quillmore::tray {

namespace macos = platform::macos;

namespace {

constexpr double kLabelPoints = 10.5;
constexpr double kBelowBaseline = 3;  // the pills sit this far below the title's baseline

macos::TextAttributes label_attributes() {
  return macos::TextAttributes{macos::NSFont::monospacedDigitSystemFontOfSize(kLabelPoints, macos::NSFontWeightSemibold),
                               macos::NSColor::whiteColor()};
}

bool draw_pill(macos::GraphicsContext& context, const framework::PillGeometry& g, const std::string& label,
               const macos::NSColor& colour) {
  context.set_fill(colour);
  context.fill_rounded_rect(macos::NSRect{{g.field_x, 0}, {g.field_width, g.field_height}}, g.corner_radius,
                            g.corner_radius);
  context.draw_string(label, label_attributes(), macos::NSPoint{g.label.x, g.label.y});
  return true;
}

}  // namespace

std::string pill_label(std::uint32_t n) { return n <= 99 ? std::to_string(n) : "99+"; }

std::vector<Pill> count_pills(std::uint32_t first, std::uint32_t second, bool notifications_off) {
  std::vector<Pill> pills;
  if (notifications_off) pills.push_back(Pill{"!", macos::NSColor::systemOrangeColor()});
  if (first > 0) pills.push_back(Pill{pill_label(first), macos::NSColor::systemRedColor()});
  if (second > 0) pills.push_back(Pill{pill_label(second), macos::NSColor::systemBlueColor()});
  return pills;
}

std::shared_ptr<macos::NSImage> pill_image(const std::string& label, const macos::NSColor& colour) {
  macos::NSSize measured = macos::text_size(label, label_attributes());
  framework::PillGeometry g = framework::pill_geometry(framework::Size{measured.width, measured.height});
  auto image = std::make_shared<macos::NSImage>();
  image->size = macos::NSSize{g.image.width, g.image.height};
  image->flipped = false;
  image->drawing_handler = [g, label, colour](macos::GraphicsContext& context, macos::NSRect) {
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

  macos::NSAttributedString title;
  std::vector<framework::TrayPill> picture;
  for (const auto& pill : pills) {
    auto image = pill_image(pill.label, pill.colour);
    macos::NSSize size = image->size;
    title.append_attachment(macos::NSTextAttachment{std::move(image), macos::NSRect{{0, -kBelowBaseline}, size}});
    picture.push_back(framework::TrayPill{pill.label, {pill.colour.red, pill.colour.green, pill.colour.blue}});
  }
  macos::status_bar_button(item->id).set_attributed_title(std::move(title));
  // The indicator host shows one picture: the same pills go into it beside the icon.
  (void)tray.set_pills(std::move(picture));
}

}  // namespace quillmore::tray
