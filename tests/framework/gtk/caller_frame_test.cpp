// Which address the gtk backend judges a page command by (caller_frame.h); toolkit-free.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "framework/gtk/caller_frame.h"

namespace quillmore::framework::gtk {
namespace {

TEST(GtkCallerFrame, JudgesByTheDocumentTheBridgeBelongsTo) {
  struct Case {
    const char* current;
    const char* bound;
    std::optional<std::string> judged;
  };
  const Case cases[] = {
      // history.pushState moved the address within the document's origin: the address now counts.
      {"https://app.example/inbox", "https://app.example/", "https://app.example/inbox"},
      // A bridge kept from an earlier document of the frame: that document's address counts.
      {"https://app.example/", "https://evil.example/x", "https://evil.example/x"},
      {"https://evil.example/", "https://app.example/", "https://app.example/"},
      {"not a url", "quillmore-app://localhost/index.html", "quillmore-app://localhost/index.html"},
      // Opaque origins equal nothing, not even themselves: the document's own address counts.
      {"about:blank", "about:blank", "about:blank"},
      {"https://app.example/", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto judged = calling_frame_url(c.current, c.bound);
    EXPECT_EQ(judged ? std::optional<std::string>(judged->href()) : std::nullopt, c.judged) << c.current << " / " << c.bound;
  }
}

}  // namespace
}  // namespace quillmore::framework::gtk
