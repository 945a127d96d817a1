// The gtk backend's notifications, sent to a notification service on the test's own session bus.

#include <string>
#include <vector>

#include "framework/gtk/backend_fixture.h"
#include "framework/gtk/session_services.h"

namespace quillmore::framework::gtk {
namespace {

TEST_F(GtkBackendTest, NotificationsGoToTheServiceWithoutWaitingAndCarryTheirSound) {
  SessionServices services;
  ASSERT_TRUE(backend->show_notification(NotificationSpec{"New message", "A customer wants a person", "notification"}));
  ASSERT_TRUE(backend->show_notification(NotificationSpec{"Saved to Downloads", "report.pdf", std::nullopt}));
  ASSERT_TRUE(spin_until([&] { return services.notified().size() >= 2; }));
  auto notified = services.notified();
  ASSERT_EQ(notified.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{notified[0].summary, notified[0].body, notified[0].sound}),
            (std::vector<std::string>{"New message", "A customer wants a person", "notification"}));
  EXPECT_EQ(notified[0].desktop_entry, g_get_prgname());
  EXPECT_EQ(notified[1].sound, "");
}

}  // namespace
}  // namespace quillmore::framework::gtk
