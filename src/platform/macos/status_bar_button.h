#pragma once
// The status item's button (NSStatusBarButton) and what its attributed title is made of: colours,
// the monospaced-digit system font, text measurement, images drawn by a handler, and text
// attachments. The button draws each attachment's image once when its title is set, into a context
// that records the drawing, so that tests read what the menu bar would show.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmore::platform::macos {

struct NSPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const NSSize&, const NSSize&) = default;
};

struct NSRect {
  NSPoint origin;
  NSSize size;
  friend bool operator==(const NSRect&, const NSRect&) = default;
};

// A colour by its name, with the sRGB value it has in the light appearance.
struct NSColor {
  std::string name;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  static NSColor systemOrangeColor();
  static NSColor systemRedColor();
  static NSColor systemBlueColor();
  static NSColor whiteColor();
  friend bool operator==(const NSColor&, const NSColor&) = default;
};

inline constexpr double NSFontWeightRegular = 0.0;
inline constexpr double NSFontWeightSemibold = 0.3;

struct NSFont {
  double point_size = 0;
  double weight = NSFontWeightRegular;
  bool monospaced_digits = false;

  static NSFont monospacedDigitSystemFontOfSize(double size, double weight);
};

// The attributes NSFontAttributeName and NSForegroundColorAttributeName.
struct TextAttributes {
  std::optional<NSFont> font;
  std::optional<NSColor> foreground;
};

// [[NSAttributedString alloc] initWithString:attributes:] size: the system font's advances (every
// digit as wide as the others with monospaced digits) and its line height.
NSSize text_size(const std::string& text, const TextAttributes& attributes);

// What a drawing handler draws into. It keeps every fill and every string, in order.
class GraphicsContext {
 public:
  struct Fill {
    NSRect rect;
    double x_radius = 0;
    double y_radius = 0;
    NSColor colour;
  };
  struct Text {
    std::string text;
    TextAttributes attributes;
    NSPoint point;
  };

  // [NSColor set], then [[NSBezierPath bezierPathWithRoundedRect:xRadius:yRadius:] fill].
  void set_fill(NSColor colour) { fill_ = std::move(colour); }
  void fill_rounded_rect(NSRect rect, double x_radius, double y_radius);
  // [NSAttributedString drawAtPoint:].
  void draw_string(const std::string& text, const TextAttributes& attributes, NSPoint point);

  const std::vector<Fill>& fills() const { return fills_; }
  const std::vector<Text>& texts() const { return texts_; }

 private:
  NSColor fill_;
  std::vector<Fill> fills_;
  std::vector<Text> texts_;
};

// [NSImage imageWithSize:flipped:drawingHandler:]: drawn on demand, into the rectangle of its size.
struct NSImage {
  NSSize size;
  bool flipped = false;
  std::function<bool(GraphicsContext&, NSRect)> drawing_handler;
};

// NSTextAttachment with its image and bounds (the origin is relative to the text's baseline).
struct NSTextAttachment {
  std::shared_ptr<NSImage> image;
  NSRect bounds;
};

// NSMutableAttributedString as the status-item title uses it: a run of attachments
// ([NSAttributedString attributedStringWithAttachment:] appended one after another).
struct NSAttributedString {
  std::vector<NSTextAttachment> attachments;
  void append_attachment(NSTextAttachment attachment) { attachments.push_back(std::move(attachment)); }
};

// One attachment of the title as the button drew it.
struct DrawnAttachment {
  NSSize image_size;
  NSPoint bounds_origin;
  bool drawn = false;       // the drawing handler reported success
  GraphicsContext drawing;  // what the handler drew
};

class NSStatusBarButton {
 public:
  // setAttributedTitle: the button draws the title's images at once.
  void set_attributed_title(NSAttributedString title);
  const NSAttributedString& attributed_title() const { return title_; }
  const std::vector<DrawnAttachment>& drawn_title() const { return drawn_; }
  // How often a title was set.
  int title_changes() const { return title_changes_; }

 private:
  NSAttributedString title_;
  std::vector<DrawnAttachment> drawn_;
  int title_changes_ = 0;
};

// [statusItem button] of the status item with this native id (the framework's
// NativeStatusItemRef); made on first use. Main thread only, like AppKit.
NSStatusBarButton& status_bar_button(std::uint64_t status_item);

// Test hook: forget every button.
void reset_status_bar_buttons_for_tests();

}  // namespace quillmore::platform::macos
