#pragma once
// What a second launch tells the running instance over the single-instance socket.
//
// One message per connection: a 4-byte big-endian length, then that many bytes of JSON,
// {"args": [...], "cwd": "..."}. The running instance answers with one acknowledgement byte once
// it holds the arguments; without it the second launch cannot know that it may end.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmore::framework::plugins {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;

  bool operator==(const SecondLaunch&) const = default;
};

// Larger bodies are refused on both ends, so that the listener cannot be made to hold arbitrary
// amounts of memory. The system passes a program at most 6 MiB of arguments (a quarter of the
// stack limit, capped), which this leaves room for even when much of it needs escaping as JSON.
inline constexpr std::size_t max_second_launch_body = 16u << 20;
inline constexpr std::size_t second_launch_header_size = 4;
inline constexpr char second_launch_ack = '\x06';

// The whole frame, header included. Bytes that are not UTF-8 are replaced by U+FFFD, as JSON can
// only carry text. Fails when the body would exceed the limit.
base::Result<std::string> encode_second_launch(const SecondLaunch& launch);

// The body length announced by a header; fails when it is zero or beyond the limit.
base::Result<std::size_t> decode_second_launch_header(std::string_view header);

// Reads a body; fails on anything but an object with an array of texts under "args" and a text
// under "cwd".
base::Result<SecondLaunch> decode_second_launch_body(std::string_view body);

}  // namespace quillmore::framework::plugins
