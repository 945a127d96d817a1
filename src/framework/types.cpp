#include "framework/types.h"

#include <array>

namespace quillmore::framework {

base::Result<Image> Image::from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return base::error("an image needs a width and a height");
  if (rgba.size() != std::size_t{width} * height * 4) {
    return base::error("RGBA data of " + std::to_string(rgba.size()) + " bytes does not fit " + std::to_string(width) +
                       " x " + std::to_string(height) + " pixels");
  }
  Image image;
  image.bytes_ = std::move(rgba);
  image.width_ = width;
  image.height_ = height;
  return image;
}

base::Result<Image> Image::from_png(std::vector<std::uint8_t> png) {
  static constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The signature, then the IHDR chunk: length 13, type, width and height (big-endian).
  if (png.size() < 33 || !std::equal(signature.begin(), signature.end(), png.begin())) {
    return base::error("not a PNG image");
  }
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  if (be32(8) != 13 || png[12] != 'I' || png[13] != 'H' || png[14] != 'D' || png[15] != 'R') {
    return base::error("PNG image without a header chunk");
  }
  Image image;
  image.width_ = be32(16);
  image.height_ = be32(20);
  if (image.width_ == 0 || image.height_ == 0) return base::error("PNG image of no size");
  image.png_ = true;
  image.bytes_ = std::move(png);
  return image;
}

}  // namespace quillmore::framework
