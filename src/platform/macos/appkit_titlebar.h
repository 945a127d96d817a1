#pragma once
// The AppKit pieces of a title-bar accessory, as the shell builds one: NSButton (title, target and
// action, control size, font, bezel colour, system symbol image, tooltip, frame), NSView,
// NSTitlebarAccessoryViewController and NSWindow's addTitlebarAccessoryViewController:. Each
// object records what it was given, for tests to read. Like AppKit's, they belong to the main
// thread.
//
// An NSWindow here stands for a native window whose title bar is drawn by someone else: the
// NativeTitlebar it was made with (in the shell, the framework's window), which shows the button of
// the accessory added last and hands its clicks back to the button.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/macos/objc_runtime.h"
// The geometry, colours and fonts that the status item's button uses too.
#include "platform/macos/status_bar_button.h"

namespace quillmore::platform::macos {

// NSControlSize
enum class ControlSize : int { regular = 0, small = 1, mini = 2, large = 3 };
// NSCellImagePosition: the image before the title, in the reading direction.
inline constexpr int kImageLeading = 7;
// NSAutoresizingMaskOptions: flexible bottom and top margins.
inline constexpr unsigned kViewMinYMargin = 8;
inline constexpr unsigned kViewMaxYMargin = 32;
// NSLayoutAttribute: the trailing end (the right in a left-to-right layout).
inline constexpr int kLayoutAttributeTrailing = 6;

// [NSFont systemFontSizeForControlSize:]
double system_font_size_for_control_size(ControlSize size);
// [NSFont systemFontOfSize:]
NSFont system_font_of_size(double size);

// An NSImage made from a system symbol: what the accessory's button shows.
struct NSSymbolImage {
  std::string symbol_name;
  friend bool operator==(const NSSymbolImage&, const NSSymbolImage&) = default;
};
// [NSImage imageWithSystemSymbolName:accessibilityDescription:]: nothing when the system has no
// symbol of that name. The stand-in knows the symbols it can show on the desktop (desktop_icon_name).
std::optional<NSSymbolImage> image_with_system_symbol_name(std::string_view name, const std::optional<std::string>& description);
// The desktop's symbolic icon for a system symbol ("bell.slash.fill": "notifications-disabled-symbolic");
// empty for a symbol it has none for.
std::string desktop_icon_name(std::string_view symbol_name);
// Test hook: make a symbol unknown to the system, or known again.
void set_system_symbol_known(std::string_view name, bool known);

class NSView {
 public:
  // [[NSView alloc] initWithFrame:]
  static std::shared_ptr<NSView> init_with_frame(NSRect frame);
  explicit NSView(NSRect frame) : frame_(frame) {}
  virtual ~NSView() = default;

  NSRect frame() const { return frame_; }
  void set_frame_origin(NSPoint origin) { frame_.origin = origin; }
  void set_autoresizing_mask(unsigned mask) { autoresizing_mask_ = mask; }
  unsigned autoresizing_mask() const { return autoresizing_mask_; }
  // The view keeps its subviews.
  void add_subview(std::shared_ptr<NSView> view);
  const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }

 protected:
  NSRect frame_;

 private:
  unsigned autoresizing_mask_ = 0;
  std::vector<std::shared_ptr<NSView>> subviews_;
};

class NSButton final : public NSView {
 public:
  // [NSButton buttonWithTitle:target:action:]. The target is not retained, as in AppKit: whoever
  // made it keeps it alive.
  static std::shared_ptr<NSButton> button_with_title(std::string title, const Id& target, std::string action);
  NSButton(std::string title, const Id& target, std::string action);

  const std::string& title() const { return title_; }
  Id target() const { return target_.lock(); }
  const std::string& action() const { return action_; }

  void set_control_size(ControlSize size) { control_size_ = size; }
  ControlSize control_size() const { return control_size_; }
  void set_font(NSFont font) { font_ = font; }
  const std::optional<NSFont>& font() const { return font_; }
  void set_bezel_color(NSColor color) { bezel_color_ = std::move(color); }
  const std::optional<NSColor>& bezel_color() const { return bezel_color_; }
  void set_image(NSSymbolImage image) { image_ = std::move(image); }
  const std::optional<NSSymbolImage>& image() const { return image_; }
  void set_image_position(int position) { image_position_ = position; }
  int image_position() const { return image_position_; }
  void set_tool_tip(std::string tool_tip) { tool_tip_ = std::move(tool_tip); }
  const std::string& tool_tip() const { return tool_tip_; }

  // Fits the frame's size to the title, the image and the control size.
  void size_to_fit();
  // The user clicks: the action goes to the target with the button as the sender. False when there
  // is no target (any more) or it does not answer the action.
  bool perform_click();

 private:
  std::string title_;
  std::weak_ptr<Object> target_;
  std::string action_;
  ControlSize control_size_ = ControlSize::regular;
  std::optional<NSFont> font_;
  std::optional<NSColor> bezel_color_;
  std::optional<NSSymbolImage> image_;
  int image_position_ = 0;  // NSNoImage
  std::string tool_tip_;
};

// What a native window's title bar shows of an accessory's button.
struct TitlebarButtonLook {
  std::string title;
  std::string icon;  // the desktop's icon name; empty: none
  std::string tooltip;
  bool orange = false;  // the bezel is the system's orange
  friend bool operator==(const TitlebarButtonLook&, const TitlebarButtonLook&) = default;
};

// The native side of an NSWindow's title bar.
class NativeTitlebar {
 public:
  virtual ~NativeTitlebar() = default;
  // Shows the button, in place of the one shown; `click` is the user's click on it.
  virtual void show_button(const TitlebarButtonLook& look, std::function<void()> click) = 0;
  virtual void remove_button() = 0;
};

class NSWindow;

class NSTitlebarAccessoryViewController {
 public:
  // [NSTitlebarAccessoryViewController new]
  static std::shared_ptr<NSTitlebarAccessoryViewController> make();

  void set_view(std::shared_ptr<NSView> view) { view_ = std::move(view); }
  const std::shared_ptr<NSView>& view() const { return view_; }
  void set_layout_attribute(int attribute) { layout_attribute_ = attribute; }
  int layout_attribute() const { return layout_attribute_; }
  // The window it was added to, until it is removed.
  const std::shared_ptr<NSWindow>& parent() const { return parent_; }
  void remove_from_parent_view_controller();

 private:
  friend class NSWindow;
  std::shared_ptr<NSView> view_;
  int layout_attribute_ = 0;
  std::shared_ptr<NSWindow> parent_;
};

class NSWindow : public std::enable_shared_from_this<NSWindow> {
 public:
  explicit NSWindow(std::shared_ptr<NativeTitlebar> titlebar) : titlebar_(std::move(titlebar)) {}

  // The window keeps the controller until it is removed; its view's first button is what the
  // title bar shows.
  void add_titlebar_accessory_view_controller(const std::shared_ptr<NSTitlebarAccessoryViewController>& controller);
  std::vector<std::shared_ptr<NSTitlebarAccessoryViewController>> titlebar_accessory_view_controllers() const;

 private:
  friend class NSTitlebarAccessoryViewController;
  void remove(NSTitlebarAccessoryViewController* controller);
  void show_newest();

  std::shared_ptr<NativeTitlebar> titlebar_;
  // Weak: each controller holds its window while it is in it.
  std::vector<std::weak_ptr<NSTitlebarAccessoryViewController>> controllers_;
};

// The first button in the view or below it, depth first; null when none.
std::shared_ptr<NSButton> find_button(const std::shared_ptr<NSView>& view);

}  // namespace quillmore::platform::macos
