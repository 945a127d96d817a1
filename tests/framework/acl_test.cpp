// The permission table: wildcards over window labels, capabilities resolved into records, and the
// framework's own manifests.

#include "framework/acl.h"
#include "support/framework_test_support.h"

namespace quillmore::framework::acl {
namespace {

// Matching covers the whole text and is case-sensitive; a star may match nothing but the
// characters around it must still appear, as "*-print" against "print" fails, and brackets are
// plain characters, so "[m]ain" does not match "main".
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
  // Each failure message carries its pattern and text, so the failing row can be found among the
  // twelve.
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Each command gets an allow and a deny permission, so three commands give six; identifiers turn
// underscores into hyphens, as "set_badge_count" becomes "deny-set-badge-count", while the rule
// joins the prefix to the command name unchanged.
TEST(CommandManifestTest, OneAllowAndOneDenyPermissionPerCommandNamedByOneRule) {
  const std::vector<std::string_view> commands = {"open_url", "exit", "set_badge_count"};
  const Manifest manifest = command_manifest("opener", "plugin:opener|", commands);
  EXPECT_EQ(manifest.name, "opener");
  // No default set and no named sets, so a command is granted only when a capability names its
  // permission.
  EXPECT_FALSE(manifest.default_set.has_value());
  EXPECT_TRUE(manifest.sets.empty());
  EXPECT_EQ(manifest.permissions.size(), 6u);
  struct Case {
    const char* identifier;
    std::vector<std::string> allow, deny;
  };
  const Case cases[] = {
      {"allow-open-url", {"plugin:opener|open_url"}, {}},
      {"deny-open-url", {}, {"plugin:opener|open_url"}},
      {"allow-exit", {"plugin:opener|exit"}, {}},
      {"deny-set-badge-count", {}, {"plugin:opener|set_badge_count"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    // The count is checked first so that a missing identifier fails the assertion instead of
    // throwing from at().
    ASSERT_EQ(manifest.permissions.count(c.identifier), 1u);
    const Permission& permission = manifest.permissions.at(c.identifier);
    EXPECT_EQ(permission.identifier, c.identifier);
    EXPECT_EQ(permission.allow, c.allow);
    EXPECT_EQ(permission.deny, c.deny);
  }
  // The framework's own manifests follow the same rule.
  const auto os = framework_manifests().at("os");
  // permission_identifier must build the same key a command manifest uses, or this lookup throws.
  EXPECT_EQ(os.permissions.at(permission_identifier("allow", "platform")).allow,
            std::vector<std::string>{"plugin:os|platform"});
}

// The app manifest has an empty prefix, so its one permission names the bare command "notify", the
// key later read from table.allowed.
PermissionTable table_with_app_manifest() {
  PermissionTable table;
  table.manifests = framework_manifests();
  const std::string_view commands[] = {"notify"};
  table.manifests["app"] = command_manifest("app", "", commands);
  return table;
}

TEST(CapabilityTest, EachGrantedCommandGetsOneRecordPerContextInOrder) {
  PermissionTable table = table_with_app_manifest();
  // One window, three contexts, and "allow-notify" granted twice: each grant adds one record per
  // context, 2 × 3 = 6, in the order the contexts are listed.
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
  // The first permission is valid, so an empty allowed map shows the whole capability is checked
  // before anything is recorded.
  EXPECT_EQ(status.error(), "capability cap: unknown permission os:allow-teleport");
  EXPECT_TRUE(table.allowed.empty());
}

TEST(CapabilityTest, ADeniedCommandIsRefusedWhateverGrantsIt) {
  PermissionTable table = table_with_app_manifest();
  // The window pattern "*" covers every label, and the same capability both allows and denies
  // "notify".
  ASSERT_TRUE(add_capability(table, Capability{"cap", std::nullopt, {"*"}, {}, {"allow-notify", "deny-notify"}, {}},
                             "app")
                  .ok());
  Caller local{"main", "main", *url::Url::parse("quillmore-app://localhost/index.html"), true};
  // The deny wins over the allow, even for a local caller in a window the capability covers.
  EXPECT_FALSE(is_allowed(table, "notify", local));
}

TEST(FrameworkManifestsTest, OnlyTheCommandsThePluginsServeCanBeGranted) {
  PermissionTable table;
  table.manifests = framework_manifests();
  // Names with a manifest prefix resolve in that manifest, and the resulting records are keyed by
  // the full command with its plugin prefix.
  Capability capability{"cap", std::nullopt, {"main"}, {}, {"os:allow-platform", "opener:allow-open-url"}, {}};
  ASSERT_TRUE(add_capability(table, capability, "app").ok());
  EXPECT_EQ(table.allowed.size(), 2u);
  EXPECT_EQ(table.allowed.count("plugin:os|platform"), 1u);
  EXPECT_EQ(table.allowed.count("plugin:opener|open_url"), 1u);
  // Nothing a page could not reach is offered, and nothing is granted by default.
  for (const char* permission : {"notification:allow-notify", "store:allow-set", "core:window:allow-show",
                                 "updater:allow-check"}) {
    // Each of these names a permission the framework manifests do not offer, so add_capability
    // fails.
    EXPECT_FALSE(add_capability(table, Capability{"x", std::nullopt, {"main"}, {}, {permission}, {}}, "app").ok())
        << permission;
  }
  // "os:default" is accepted but adds no record, since the map still holds two commands.
  ASSERT_TRUE(add_capability(table, Capability{"d", std::nullopt, {"main"}, {}, {"os:default"}, {}}, "app").ok());
  EXPECT_EQ(table.allowed.size(), 2u);
}

}  // namespace
}  // namespace quillmore::framework::acl
