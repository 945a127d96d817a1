#pragma once
// Small value types that the framework's interface and its backends share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillmore::framework {

// Backend-side identities of native objects. 0 is never a valid id.
using WindowId = std::uint64_t;
using MenuId = std::uint64_t;
using MenuItemId = std::uint64_t;
using TrayId = std::uint64_t;
using DialogId = std::uint64_t;

// A handler's answer to something a page or the web view asked for (a navigation, a download).
enum class Decision { allow, block };

// Logical (device-independent) points.
struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
  double x = 0;
  double y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// What the window-state plugin saves and restores. Visibility is deliberately not part of it: a
// window saved while hidden must not reopen hidden.
struct Geometry {
  Position position;  // outer position
  Size size;          // inner size
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// An image for the status item or a window: raw RGBA pixels, or PNG bytes that the backend decodes.
class Image {
 public:
  // Fails unless `rgba` holds exactly width x height x 4 bytes.
  static base::Result<Image> from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
  // Checks the PNG signature and header and reads the size; the pixels stay encoded.
  static base::Result<Image> from_png(std::vector<std::uint8_t> png);

  bool is_png() const { return png_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  bool png_ = false;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace quillmore::framework
