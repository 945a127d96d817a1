#include "platform/macos/appkit_titlebar.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace quillmore::platform::macos {

namespace {

// Guards unknown_symbols, which tests change through set_system_symbol_known while lookups read
// it.
std::mutex symbols_mutex;
std::set<std::string, std::less<>> unknown_symbols;

// Characters, not bytes: a title is measured by what it shows.
std::size_t characters(std::string_view text) {
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", stored in two
  // bytes, counts as one character.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

double system_font_size_for_control_size(ControlSize size) {
  switch (size) {
    case ControlSize::small: return 11;
    case ControlSize::mini: return 9;
    case ControlSize::regular:
    case ControlSize::large: return 13;
  }
  // An enum value outside the four cases falls back to the regular size.
  return 13;
}

NSFont system_font_of_size(double size) {
  NSFont font;
  font.point_size = size;
  return font;
}

std::string desktop_icon_name(std::string_view symbol_name) {
  if (symbol_name == "bell.slash.fill") return "notifications-disabled-symbolic";
  // Any other name gives an empty string, which image_with_system_symbol_name treats as a symbol
  // the system lacks.
  return "";
}

std::optional<NSSymbolImage> image_with_system_symbol_name(std::string_view name, const std::optional<std::string>&) {
  {
    // The lock covers only the set; the description argument is ignored.
    std::lock_guard lock(symbols_mutex);
    if (unknown_symbols.find(name) != unknown_symbols.end()) return std::nullopt;
  }
  if (desktop_icon_name(name).empty()) return std::nullopt;
  return NSSymbolImage{std::string(name)};
}

void set_system_symbol_known(std::string_view name, bool known) {
  std::lock_guard lock(symbols_mutex);
  if (known) {
    unknown_symbols.erase(std::string(name));
  } else {
    unknown_symbols.insert(std::string(name));
  }
}

// --- NSView, NSButton ------------------------------------------------------------------------------

std::shared_ptr<NSView> NSView::init_with_frame(NSRect frame) { return std::make_shared<NSView>(frame); }

void NSView::add_subview(std::shared_ptr<NSView> view) {
  // A null view is skipped, so subviews never holds null.
  if (view) subviews_.push_back(std::move(view));
}

std::shared_ptr<NSButton> NSButton::button_with_title(std::string title, const Id& target, std::string action) {
  return std::make_shared<NSButton>(std::move(title), target, std::move(action));
}

NSButton::NSButton(std::string title, const Id& target, std::string action)
    : NSView(NSRect{}), title_(std::move(title)), target_(target), action_(std::move(action)) {}

void NSButton::size_to_fit() {
  // Roughly the system's metrics: an average glyph of about 0.55 em, the bezel's padding, and the
  // image with its gap when there is one.
  const double font_size = font_ ? font_->point_size : system_font_size_for_control_size(control_size_);
  // For example, a regular button titled "Enable" with no font set: 16 + 6 × 13 × 0.55 = 58.9
  // wide, 75.9 with an image (13 + 4 more).
  double width = 16 + double(characters(title_)) * font_size * 0.55;
  if (image_) width += font_size + 4;
  // Small is 19 high, mini 16; regular and large are both 21.
  const double height = control_size_ == ControlSize::small ? 19 : control_size_ == ControlSize::mini ? 16 : 21;
  frame_.size = NSSize{width, height};
}

bool NSButton::perform_click() {
  Id target = target_.lock();
  // A target that has been destroyed gives false and nothing is sent.
  if (!target) return false;
  return msg_send(target, action_, {Value(static_cast<const NSButton*>(this))}).has_value();
}

std::shared_ptr<NSButton> find_button(const std::shared_ptr<NSView>& view) {
  if (!view) return nullptr;
  // The view itself is checked before its subviews, and the first match wins.
  if (auto button = std::dynamic_pointer_cast<NSButton>(view)) return button;
  for (const auto& sub : view->subviews()) {
    if (auto button = find_button(sub)) return button;
  }
  return nullptr;
}

// --- the accessory's controller and the window -----------------------------------------------------

std::shared_ptr<NSTitlebarAccessoryViewController> NSTitlebarAccessoryViewController::make() {
  return std::make_shared<NSTitlebarAccessoryViewController>();
}

void NSTitlebarAccessoryViewController::remove_from_parent_view_controller() {
  // parent_ is emptied before the window is told, so its removal and show_newest see the
  // controller already detached; the local copy keeps the window alive during the call.
  auto parent = std::move(parent_);
  parent_.reset();
  if (parent) parent->remove(this);
}

void NSWindow::add_titlebar_accessory_view_controller(const std::shared_ptr<NSTitlebarAccessoryViewController>& controller) {
  if (!controller) return;
  // Adding again moves the controller: it leaves its old window first, and when that is this
  // window it returns at the end and becomes the newest.
  if (controller->parent_) controller->remove_from_parent_view_controller();
  controller->parent_ = shared_from_this();
  // Only a weak reference is stored; the controller's parent_ keeps the window alive, and the
  // caller must keep the controller alive.
  controllers_.push_back(controller);
  show_newest();
}

std::vector<std::shared_ptr<NSTitlebarAccessoryViewController>> NSWindow::titlebar_accessory_view_controllers() const {
  std::vector<std::shared_ptr<NSTitlebarAccessoryViewController>> live;
  // Expired entries are skipped here but stay in controllers_ until the next remove sweeps them.
  for (const auto& weak : controllers_) {
    if (auto controller = weak.lock()) live.push_back(std::move(controller));
  }
  return live;
}

void NSWindow::remove(NSTitlebarAccessoryViewController* controller) {
  std::erase_if(controllers_, [controller](const std::weak_ptr<NSTitlebarAccessoryViewController>& weak) {
    auto live = weak.lock();
    // Expired entries are dropped together with the controller being removed.
    return !live || live.get() == controller;
  });
  show_newest();
}

// The desktop's top bar has room for one accessory: the newest one's button.
void NSWindow::show_newest() {
  // A window made without a native title bar shows nothing.
  if (!titlebar_) return;
  auto controllers = titlebar_accessory_view_controllers();
  std::shared_ptr<NSButton> button;
  // Walks from newest to oldest and stops at the first view holding a button, so a newer
  // controller without a button does not hide an older one's.
  for (auto it = controllers.rbegin(); it != controllers.rend() && !button; ++it) button = find_button((*it)->view());
  if (!button) {
    titlebar_->remove_button();
    return;
  }
  TitlebarButtonLook look;
  look.title = button->title();
  // A symbol with no desktop icon leaves icon empty.
  if (button->image()) look.icon = desktop_icon_name(button->image()->symbol_name);
  look.tooltip = button->tool_tip();
  // An unset bezel colour compares unequal, so orange is false.
  look.orange = button->bezel_color() == NSColor::systemOrangeColor();
  // The click handler holds the button weakly, so the title bar does not keep it alive; a click
  // after it is gone does nothing.
  std::weak_ptr<NSButton> clicked = button;
  titlebar_->show_button(look, [clicked] {
    if (auto live = clicked.lock()) live->perform_click();
  });
}

}  // namespace quillmore::platform::macos
