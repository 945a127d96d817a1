// The page-command permission table built into the program: the shell's permission set, the
// capability's records, and what the framework's check decides with them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/app_context.h"
#include "config/build_settings.h"
#include "config/permissions.h"

namespace quillmore::config {
namespace {

namespace acl = framework::acl;

const std::string kDev = "https://" + std::string(build_settings::dev_host);
const std::string kDashboard = "https://" + std::string(build_settings::dashboard_host);
const std::string kWebApp = "https://" + std::string(build_settings::web_app_host);

acl::PermissionTable table() {
  auto built = shell_permission_table();
  EXPECT_TRUE(built.ok()) << built.error();
  return built.ok() ? std::move(built).value() : acl::PermissionTable{};
}

TEST(ShellPermissions, OneAllowAndOneDenyPermissionForEachCommand) {
  const acl::Manifest manifest = shell_manifest();
  EXPECT_EQ(manifest.permissions.size(), 22u);
  EXPECT_FALSE(manifest.default_set.has_value());
  EXPECT_TRUE(manifest.sets.empty());
  for (std::string_view command : kShellCommands) {
    SCOPED_TRACE(std::string(command));
    const std::string allow = permission_identifier("allow", command);
    const std::string deny = permission_identifier("deny", command);
    ASSERT_TRUE(manifest.permissions.count(allow) && manifest.permissions.count(deny));
    const auto& a = manifest.permissions.at(allow);
    const auto& d = manifest.permissions.at(deny);
    EXPECT_EQ(a.identifier, allow);
    EXPECT_EQ(a.allow, std::vector<std::string>{std::string(command)});
    EXPECT_TRUE(a.deny.empty());
    EXPECT_EQ(d.deny, std::vector<std::string>{std::string(command)});
    EXPECT_TRUE(d.allow.empty());
    EXPECT_FALSE(a.description || d.description);
    EXPECT_TRUE(a.platforms.empty() && d.platforms.empty());
  }
  EXPECT_EQ(permission_identifier("allow", "notification_permission"), "allow-notification-permission");
  EXPECT_EQ(permission_identifier("deny", "app_info"), "deny-app-info");
}

TEST(ShellPermissions, TheCapabilityResolvesToFourRecordsPerCommandForMainOnly) {
  const acl::PermissionTable t = table();
  std::set<std::string> expected(kShellCommands.begin(), kShellCommands.end());
  expected.insert("plugin:os|platform");  // the one framework command that is granted and served
  std::set<std::string> granted;
  for (const auto& [command, records] : t.allowed) granted.insert(command);
  EXPECT_EQ(granted, expected);
  EXPECT_TRUE(t.denied.empty());

  for (const auto& [command, records] : t.allowed) {
    SCOPED_TRACE(command);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].context.kind, acl::ExecutionContext::Kind::local);
    const std::string patterns[] = {kDev + "/*", kDashboard + "/*", kWebApp + "/*"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(records[i + 1].context.kind, acl::ExecutionContext::Kind::remote);
      EXPECT_EQ(records[i + 1].context.pattern->text(), patterns[i]);
    }
    for (const auto& record : records) {
      EXPECT_EQ(record.windows, std::vector<std::string>{"main"});
      EXPECT_TRUE(record.webviews.empty());
    }
  }
}

TEST(ShellPermissions, TheFrameworksOwnManifestsNameOnlyWhatItServes) {
  const acl::PermissionTable t = table();
  std::set<std::string> manifests;
  for (const auto& [name, manifest] : t.manifests) manifests.insert(name);
  EXPECT_EQ(manifests, (std::set<std::string>{"opener", "os", "process", "quillmore"}));
}

TEST(ShellPermissions, TheCheckAllowsTheMainWindowOnTheDashboardsOriginsAndTheStartPage) {
  const acl::PermissionTable t = table();
  struct Case {
    const char* window;
    std::string frame;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"main", kDashboard + "/inbox?x=1", false, true},
      {"main", kDashboard + ":443/", false, true},
      {"main", kWebApp + "/", false, true},
      {"main", kDev + "/settings", false, true},
      {"main", "quillmore-app://localhost/index.html", true, true},
      {"main", "http://" + std::string(build_settings::dashboard_host) + "/", false, false},
      {"main", kDashboard + ":8443/", false, false},
      {"main", "https://evil.example/", false, false},
      {"main", "https://sub." + std::string(build_settings::dashboard_host) + "/", false, false},
      // A page at the asset address that the backend did not serve from the assets is no local page.
      {"main", "quillmore-app://localhost/index.html", false, false},
      {"print", kDashboard + "/", false, false},
      {"print", "quillmore-app://localhost/index.html", true, false},
      {"main2", kDashboard + "/", false, false},
  };
  for (const auto& c : cases) {
    acl::Caller caller{c.window, c.window, *url::Url::parse(c.frame), c.local};
    for (std::string_view command : kShellCommands) {
      EXPECT_EQ(acl::is_allowed(t, command, caller), c.allowed) << c.window << " " << c.frame << " " << command;
    }
  }
}

TEST(ShellPermissions, FrameworkCommandsOtherThanThePlatformQueryAreRefused) {
  const acl::PermissionTable t = table();
  const acl::Caller dashboard{"main", "main", *url::Url::parse(kDashboard + "/"), false};
  EXPECT_TRUE(acl::is_allowed(t, "plugin:os|platform", dashboard));
  for (const char* command :
       {"plugin:os|arch", "plugin:os|version", "plugin:os|locale", "plugin:opener|open_url", "plugin:process|exit",
        "plugin:process|restart", "plugin:notification|notify", "plugin:store|set", "plugin:dialog|message",
        "plugin:updater|check", "plugin:autostart|enable", "plugin:window-state|save_window_state",
        "plugin:deep-link|get_current", "plugin:window|show", "plugin:app|version", "App_Info", "app_info "}) {
    EXPECT_FALSE(acl::is_allowed(t, command, dashboard)) << command;
  }
}

TEST(ShellPermissions, TheApplicationContextCarriesTheTable) {
  const auto context = build_app_context(embedded_assets());
  EXPECT_EQ(context.permissions.allowed.size(), kShellCommands.size() + 1);
  EXPECT_EQ(context.permissions.manifests.count(std::string(kShellManifest)), 1u);
}

}  // namespace
}  // namespace quillmore::config
