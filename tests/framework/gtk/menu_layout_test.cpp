// The gtk backend's toolkit-free menu rules (menu_layout.h): which menu entries it shows and the
// key names of shortcuts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/gtk/menu_layout.h"
#include "support/turkish_locale.h"

namespace quillmore::framework::gtk {
namespace {

// A normal item whose only set field is its id; its other fields keep MenuItemSpec's defaults.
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
  // Lines at either end, and lines with nothing shown between them, are dropped; an empty menu
  // gives an empty list.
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

// Letters map to lowercase, punctuation to names such as comma, both "+" and "Plus" to plus, and
// function keys only from F1 to F24.
TEST(GtkMenuLayout, NamesEveryKeyTheFrameworkAccepts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Q", "q"},      {"q", "q"},          {"1", "1"},          {",", "comma"},      {"=", "equal"},
      {"-", "minus"},  {"+", "plus"},       {"F5", "F5"},        {"F24", "F24"},      {"Enter", "Return"},
      {"Backspace", "BackSpace"},           {"PageDown", "Page_Down"},                {"Plus", "plus"},
      {"Space", "space"},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(accelerator_key_name(key), std::optional<std::string>(name)) << key;
  // F0 and F25 fall outside the accepted range, and unknown names or control characters give no
  // name at all.
  for (const char* key : {"F0", "F25", "Fx", "Hyper", "\x01"}) EXPECT_EQ(accelerator_key_name(key), std::nullopt) << key;
}

TEST(GtkMenuLayout, NamesALetterKeyTheSameInEveryLocale) {
  // In a Turkish locale a locale-dependent lowercasing of "I" gives the dotless i, so the name
  // must still come out as "i".
  quillmore::testing::TurkishLocale turkish;
  // Skipped, not failed, when the test host cannot create such a locale.
  if (!turkish.active()) GTEST_SKIP() << "no Turkish single-byte locale can be made here";
  EXPECT_EQ(accelerator_key_name("I"), std::optional<std::string>("i"));
}

}  // namespace
}  // namespace quillmore::framework::gtk
