// The gtk backend's launcher badge, announced on the test's own session bus.

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/gtk/backend_fixture.h"
#include "framework/gtk/session_services.h"

namespace quillmore::framework::gtk {
namespace {

TEST_F(GtkBackendTest, TheBadgeIsAnnouncedToLaunchers) {
  SessionServices services;
  WindowId id = open();
  // Counts set in one turn of the main loop: the latest is announced, once.
  ASSERT_TRUE(backend->set_badge_count(id, 3));
  ASSERT_TRUE(backend->set_badge_count(id, 7));
  ASSERT_TRUE(spin_until([&] { return services.badges().size() == 1; }));
  ASSERT_TRUE(backend->set_badge_count(id, std::nullopt));
  ASSERT_TRUE(spin_until([&] { return services.badges().size() == 2; }));
  auto badges = services.badges();
  EXPECT_EQ((std::tuple{badges[0].app, badges[0].count, badges[0].visible}),
            (std::tuple{std::string("application://quillmore.desktop"), std::int64_t(7), true}));
  EXPECT_FALSE(badges[1].visible);
}

}  // namespace
}  // namespace quillmore::framework::gtk
