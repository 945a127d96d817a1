// The gtk backend's notifications, sent to a notification service on the test's own session bus.

#include <filesystem>
#include <fstream>
#include <sstream>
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

// The test's service lists no body markup among its capabilities, so it shows text as it arrives.
// Nothing is installed for a run like this one: the icon is a file of the program's own.
TEST_F(GtkBackendTest, ANotificationNamesTheProgramsIconFileAndKeepsItsTextAsWritten) {
  SessionServices services;
  ASSERT_TRUE(backend->show_notification(NotificationSpec{"R&D <draft>", "R&D <draft> 'quoted'", std::nullopt}));
  ASSERT_TRUE(spin_until([&] { return services.notified().size() >= 1; }));
  auto shown = services.notified().at(0);
  EXPECT_EQ(shown.summary, "R&D <draft>");
  EXPECT_EQ(shown.body, "R&D <draft> 'quoted'");
  const std::filesystem::path icon(shown.app_icon);
  ASSERT_TRUE(icon.is_absolute()) << shown.app_icon;
  std::ifstream written(icon);
  std::ifstream packaged(std::string(QUILLMORE_SOURCE_DIR) + "/packaging/quillmore.svg");
  std::stringstream a, b;
  a << written.rdbuf();
  b << packaged.rdbuf();
  EXPECT_FALSE(a.str().empty());
  EXPECT_EQ(a.str(), b.str());
}

}  // namespace
}  // namespace quillmore::framework::gtk
