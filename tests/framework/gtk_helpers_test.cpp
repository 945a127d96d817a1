// The gtk backend's toolkit-free rules: which menu entries it shows, the key names of shortcuts,
// and which address a page command is judged by.

#include <gtest/gtest.h>

#include "framework/gtk/caller_frame.h"
#include "framework/gtk/menu_layout.h"

namespace quillmore::framework::gtk {
namespace {

MenuItemSpec plain(std::string id) {
  MenuItemSpec spec;
  spec.id = std::move(id);
  return spec;
}

MenuItemSpec standard(PredefinedKind kind) {
  MenuItemSpec spec;
  spec.kind = MenuItemKind::predefined;
  spec.predefined = kind;
  return spec;
}

TEST(GtkMenuLayout, LeavesOutMacOnlyItemsWithoutDoublingTheLinesAroundThem) {
  auto sep = [] { return standard(PredefinedKind::separator); };
  // The application submenu's tail: autostart, line, Services, line, Hide, Hide Others, Show All, line, quit.
  std::vector<MenuItemSpec> app = {plain("autostart"), sep(), standard(PredefinedKind::services), sep(),
                                   standard(PredefinedKind::hide), standard(PredefinedKind::hide_others),
                                   standard(PredefinedKind::show_all), sep(), plain("quit")};
  EXPECT_EQ(shown_entries(app), (std::vector<std::size_t>{0, 1, 4, 7, 8}));

  struct Case {
    const char* name;
    std::vector<MenuItemSpec> entries;
    std::vector<std::size_t> shown;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"only lines", {sep(), sep()}, {}},
      {"leading and trailing lines", {sep(), plain("a"), sep()}, {1}},
      {"a line between items stays", {plain("a"), sep(), plain("b")}, {0, 1, 2}},
      {"only mac items between lines", {plain("a"), sep(), standard(PredefinedKind::services), sep(), plain("b")},
       {0, 1, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_entries(c.entries), c.shown) << c.name;
}

TEST(GtkMenuLayout, NamesEveryKeyTheFrameworkAccepts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Q", "q"},      {"q", "q"},          {"1", "1"},          {",", "comma"},      {"=", "equal"},
      {"-", "minus"},  {"+", "plus"},       {"F5", "F5"},        {"F24", "F24"},      {"Enter", "Return"},
      {"Backspace", "BackSpace"},           {"PageDown", "Page_Down"},                {"Plus", "plus"},
      {"Space", "space"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(accelerator_key_name(key), std::optional<std::string>(name)) << key;
  for (const char* key : {"F0", "F25", "Fx", "Hyper", "\x01"}) EXPECT_EQ(accelerator_key_name(key), std::nullopt) << key;
}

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
