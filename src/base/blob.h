#pragma once
// Bytes compiled into the program (see cmake/embed.cmake).

#include <cstddef>
#include <string_view>

namespace quillmore::base {

struct Blob {
  const unsigned char* data;
  std::size_t size;

  std::string_view view() const { return {reinterpret_cast<const char*>(data), size}; }
};

}  // namespace quillmore::base
