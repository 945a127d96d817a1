#include "commands/print.h"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/args.h"
#include "log/log.h"

namespace quillmore::commands {

namespace {

constexpr std::string_view kTarget = "quillmore_desktop_lib::commands";
constexpr std::string_view kPrintLabel = "print";

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::string print_page_address(std::string_view html) { return "data:text/html;base64," + base64(html); }

void print_html(const framework::AppHandle& app, framework::Invoke& invoke) {
  auto html = read_arg<std::string>(invoke, "html");
  if (!html) return;
  auto title = read_arg<std::optional<std::string>>(invoke, "title");
  if (!title) return;

  // One print window at a time. On the main thread the close completes here, before the build.
  if (auto open = app.get_window(kPrintLabel)) (void)open->close();

  auto address = url::Url::parse(print_page_address(*html));
  if (!address) {
    invoke.responder.reject("the print page's address is not a valid URL");
    return;
  }
  framework::WindowBuilder builder(app, std::string(kPrintLabel), framework::WindowUrl::external(std::move(*address)));
  builder.title(title->value_or("Print")).inner_size(640, 820).on_page_load(print_window_page_load);
  if (auto built = builder.build(); !built) {
    invoke.responder.reject(built.error());
    return;
  }
  invoke.responder.resolve(nullptr);
}

void print_window_page_load(const framework::Window& window, const url::Url&, framework::PageLoadEvent event) {
  if (event != framework::PageLoadEvent::finished) return;
  // Nothing waits for the task: the page was answered long ago.
  window.app_handle().runtime().spawn([window] { print_html_task(window); });
}

void print_html_task(const framework::Window& window) {
  // The pause lets the page lay itself out before the print operation takes its picture.
  (void)window.app_handle().runtime().sleep(kPrintDelay);
  if (auto printed = window.print(); !printed) log::warn(kTarget, "print failed: {}", printed.error());
}

}  // namespace quillmore::commands
