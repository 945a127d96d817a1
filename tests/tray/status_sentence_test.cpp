// The sentence of the count item and the tooltip, the pill labels, and where a pill's parts go.

#include <gtest/gtest.h>

#include <limits>

#include "framework/tray.h"
#include "tray/pills.h"
#include "tray/tray.h"

namespace quillmore::tray {
namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

TEST(StatusSentence, NamesTheCountOrItsBreakdown) {
  struct Case {
    std::uint32_t count;
    std::optional<state::UnreadBreakdown> breakdown;
    std::string sentence;
  };
  const Case cases[] = {
      {0, std::nullopt, "No one is waiting for you"},
      {0, state::UnreadBreakdown{2, 5}, "No one is waiting for you"},  // no count, whatever the breakdown says
      {1, std::nullopt, "1 conversation waiting for you"},
      {150, std::nullopt, "150 conversations waiting for you"},
      // The numbers are the breakdown's, not the count's.
      {7, state::UnreadBreakdown{2, 5}, "2 customers want a person · 5 wait for a reply"},
      {3, state::UnreadBreakdown{1, 0}, "1 customer wants a person"},
      {3, state::UnreadBreakdown{0, 1}, "1 waits for a reply"},
      {4, state::UnreadBreakdown{0, 0}, "4 conversations waiting for you"},
      {1, state::UnreadBreakdown{0, 0}, "1 conversation waiting for you"},
      {kMax, state::UnreadBreakdown{kMax, 1}, "4294967295 customers want a person · 1 waits for a reply"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_sentence(c.count, c.breakdown), c.sentence) << c.count;
  }
}

TEST(PillLabel, ShowsTwoDigitsAtMost) {
  const std::pair<std::uint32_t, std::string> cases[] = {{1, "1"}, {9, "9"}, {10, "10"}, {99, "99"},
                                                         {100, "99+"}, {150, "99+"}, {kMax, "99+"}};
  for (const auto& [n, label] : cases) EXPECT_EQ(pill_label(n), label) << n;
}

TEST(PillGeometry, CentresTheLabelInAFieldOfAtLeast15Points) {
  struct Case {
    framework::Size label;
    double field_width;
  };
  const Case cases[] = {
      {{3.15, 12.5}, 15},   // "!": the field keeps its minimum, a circle
      {{7, 12.5}, 15},      // exactly the minimum with its margins
      {{7.2, 12.5}, 16},    // just over: rounded up to whole points
      {{19.53, 12.5}, 28},  // "99+"
  };
  for (const auto& c : cases) {
    auto g = framework::pill_geometry(c.label);
    EXPECT_EQ(g.field_width, c.field_width) << c.label.width;
    EXPECT_EQ(g.image, (framework::Size{c.field_width + 3, 15})) << c.label.width;
    EXPECT_EQ(g.field_x, 3);
    EXPECT_EQ(g.corner_radius, 7.5);
    EXPECT_DOUBLE_EQ(g.label.x, (c.field_width - c.label.width) / 2 + 3) << c.label.width;
    EXPECT_DOUBLE_EQ(g.label.y, (15 - c.label.height) / 2 + 0.5) << c.label.width;
  }
}

}  // namespace
}  // namespace quillmore::tray
