// The permission table: wildcards over window labels, capabilities resolved into records, and the
// framework's own manifests.

#include "framework/acl.h"
#include "support/framework_test_support.h"

namespace quillmore::framework::acl {
namespace {

TEST(GlobMatchTest, StarAndQuestionMarkAreTheOnlyWildcards) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "main2", false},   {"main", "Main", false}, {"main*", "main-2", true},
      {"*", "", true},            {"m?in", "main", true},     {"m?in", "min", false},  {"*-print", "a-print", true},
      {"*-print", "print", false}, {"a*b*c", "aXbYc", true},  {"a*b*c", "aXcYb", false}, {"[m]ain", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

PermissionTable table_with_app_manifest() {
  PermissionTable table;
  table.manifests = framework_manifests();
  Manifest app;
  app.name = "app";
  app.permissions["allow-notify"] = Permission{"allow-notify", std::nullopt, {"notify"}, {}, {}};
  app.permissions["deny-notify"] = Permission{"deny-notify", std::nullopt, {}, {"notify"}, {}};
  table.manifests["app"] = app;
  return table;
}

TEST(CapabilityTest, EachGrantedCommandGetsOneRecordPerContextInOrder) {
  PermissionTable table = table_with_app_manifest();
  Capability capability{"cap", std::nullopt, {"main"},
                        {ExecutionContext::local(), ExecutionContext::remote(*url::HostPattern::parse("https://a.example/*")),
                         ExecutionContext::remote(*url::HostPattern::parse("https://b.example/*"))},
                        {"allow-notify", "allow-notify"}, {}};
  ASSERT_TRUE(add_capability(table, capability, "app").ok());
  const auto& records = table.allowed.at("notify");
  ASSERT_EQ(records.size(), 6u);  // granted twice: the records twice, with the same effect
  EXPECT_EQ(records[0].context.kind, ExecutionContext::Kind::local);
  EXPECT_EQ(records[1].context.pattern->text(), "https://a.example/*");
  EXPECT_EQ(records[2].context.pattern->text(), "https://b.example/*");
  EXPECT_EQ(records[0].windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(table.denied.empty());
}

TEST(CapabilityTest, AnUnknownPermissionFailsAndLeavesTheTableAsItWas) {
  PermissionTable table = table_with_app_manifest();
  Capability capability{"cap", std::nullopt, {"main"}, {}, {"allow-notify", "os:allow-teleport"}, {}};
  auto status = add_capability(table, capability, "app");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "capability cap: unknown permission os:allow-teleport");
  EXPECT_TRUE(table.allowed.empty());
}

TEST(CapabilityTest, ADeniedCommandIsRefusedWhateverGrantsIt) {
  PermissionTable table = table_with_app_manifest();
  ASSERT_TRUE(add_capability(table, Capability{"cap", std::nullopt, {"*"}, {}, {"allow-notify", "deny-notify"}, {}},
                             "app")
                  .ok());
  Caller local{"main", "main", *url::Url::parse("quillmore-app://localhost/index.html"), true};
  EXPECT_FALSE(is_allowed(table, "notify", local));
}

TEST(FrameworkManifestsTest, OnlyTheCommandsThePluginsServeCanBeGranted) {
  PermissionTable table;
  table.manifests = framework_manifests();
  Capability capability{"cap", std::nullopt, {"main"}, {}, {"os:allow-platform", "opener:allow-open-url"}, {}};
  ASSERT_TRUE(add_capability(table, capability, "app").ok());
  EXPECT_EQ(table.allowed.size(), 2u);
  EXPECT_EQ(table.allowed.count("plugin:os|platform"), 1u);
  EXPECT_EQ(table.allowed.count("plugin:opener|open_url"), 1u);
  // Nothing a page could not reach is offered, and nothing is granted by default.
  for (const char* permission : {"notification:allow-notify", "store:allow-set", "core:window:allow-show",
                                 "updater:allow-check"}) {
    EXPECT_FALSE(add_capability(table, Capability{"x", std::nullopt, {"main"}, {}, {permission}, {}}, "app").ok())
        << permission;
  }
  ASSERT_TRUE(add_capability(table, Capability{"d", std::nullopt, {"main"}, {}, {"os:default"}, {}}, "app").ok());
  EXPECT_EQ(table.allowed.size(), 2u);
}

}  // namespace
}  // namespace quillmore::framework::acl
