// The second-launch message: a frame read as the running instance reads it (header, then body);
// whatever decodes encodes to a frame that decodes to the same launch. The input is also taken as
// a launch of its own (arguments split at NUL, the working folder first) that must survive the
// trip whole when it is UTF-8.

#include "framework/plugins/single_instance/second_launch_message.h"
#include "fuzz_support.h"

using namespace quillmore;
namespace plugins = framework::plugins;

namespace {

plugins::SecondLaunch through_the_socket(const plugins::SecondLaunch& launch) {
  auto frame = plugins::encode_second_launch(launch);
  fuzz::check(bool(frame), "a launch within the limit encodes", frame ? "" : frame.error());
  const std::string_view text = *frame;
  auto length = plugins::decode_second_launch_header(text.substr(0, plugins::second_launch_header_size));
  fuzz::check(bool(length), "an encoded header decodes");
  const auto body = text.substr(plugins::second_launch_header_size);
  fuzz::check(*length == body.size(), "the header gives the body's length");
  auto decoded = plugins::decode_second_launch_body(body);
  fuzz::check(bool(decoded), "an encoded body decodes", decoded ? "" : decoded.error());
  return *decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  if (text.size() >= plugins::second_launch_header_size) {
    auto length = plugins::decode_second_launch_header(text.substr(0, plugins::second_launch_header_size));
    if (length) {
      fuzz::check(*length > 0 && *length <= plugins::max_second_launch_body, "an accepted length is in range");
      auto launch = plugins::decode_second_launch_body(text.substr(plugins::second_launch_header_size));
      if (launch) {
        fuzz::check(through_the_socket(*launch) == *launch, "decode(encode(x)) == x");
      } else {
        fuzz::check_utf8(launch.error(), "an error is UTF-8");
      }
    }
  }

  plugins::SecondLaunch own;
  auto [cwd, rest] = fuzz::split(text, '\0');
  own.cwd = std::string(cwd);
  while (!rest.empty()) {
    auto [arg, tail] = fuzz::split(rest, '\0');
    own.args.emplace_back(arg);
    rest = tail;
  }
  auto back = through_the_socket(own);
  fuzz::check(back.args.size() == own.args.size(), "every argument arrives");
  for (const auto& arg : back.args) fuzz::check_utf8(arg, "an argument arrives as UTF-8");
  if (url::utf8::is_valid(text)) fuzz::check(back == own, "a UTF-8 launch arrives unchanged");
  return 0;
}
