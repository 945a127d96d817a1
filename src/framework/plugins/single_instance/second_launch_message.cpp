/*
 * Builds and reads the frame a later launch sends over the socket: a 4-byte big-endian length
 * followed by compact JSON of the arguments and working folder. The listener first decodes a
 * complete header to learn how many body bytes to wait for, then decodes the body once all of them
 * have arrived.
 */
#include "framework/plugins/single_instance/second_launch_message.h"

#include "json/json.h"

namespace quillmore::framework::plugins {

base::Result<std::string> encode_second_launch(const SecondLaunch& launch) {
  json::Json body = {{"args", launch.args}, {"cwd", launch.cwd}};
  // Compact output with no indentation; invalid UTF-8 is replaced rather than thrown on.
  std::string text = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  if (text.empty() || text.size() > max_second_launch_body) {
    return base::error("the launch arguments are too large to hand over (" + std::to_string(text.size()) +
                       " bytes, at most " + std::to_string(max_second_launch_body) + ")");
  }
  // The limit checked above keeps the size within 32 bits.
  auto size = static_cast<std::uint32_t>(text.size());
  std::string frame;
  frame.reserve(second_launch_header_size + text.size());
  // Most significant byte first: a 300-byte body gives the header bytes 00 00 01 2C.
  frame += static_cast<char>((size >> 24) & 0xFF);
  frame += static_cast<char>((size >> 16) & 0xFF);
  frame += static_cast<char>((size >> 8) & 0xFF);
  frame += static_cast<char>(size & 0xFF);
  frame += text;
  return frame;
}

base::Result<std::size_t> decode_second_launch_header(std::string_view header) {
  if (header.size() != second_launch_header_size) return base::error("truncated message header");
  std::size_t size = 0;
  // Each byte is shifted in after the previous ones, so 00 00 01 2C decodes back to 300.
  for (char c : header) size = (size << 8) | static_cast<unsigned char>(c);
  if (size == 0) return base::error("empty message");
  if (size > max_second_launch_body) return base::error("message of " + std::to_string(size) + " bytes is too large");
  return size;
}

base::Result<SecondLaunch> decode_second_launch_body(std::string_view body) {
  // Malformed text yields a discarded value instead of an exception, which the object check below
  // rejects.
  json::Json message = json::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return base::error("the message is not a JSON object");
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array()) return base::error("the message has no argument list");
  if (cwd == message.end() || !cwd->is_string()) return base::error("the message has no working folder");
  SecondLaunch launch;
  for (const auto& argument : *args) {
    // One non-text argument rejects the whole launch rather than being skipped.
    if (!argument.is_string()) return base::error("an argument of the message is not a text");
    launch.args.push_back(argument.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  return launch;
}

}  // namespace quillmore::framework::plugins
