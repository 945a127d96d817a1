// Push registration as setup starts it and the system answers it through the application
// delegate: the environment, the answers kept, logged, traced and published once per change, the
// retry every 60 s while the answer is a failure, and the delegates that keep answers from the shell.

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/macos/application.h"
#include "platform/macos/foundation.h"
#include "platform/macos/security.h"
#include "push/push.h"
#include "push/push_registration.h"
#include "push/push_view.h"
#include "support/dashboard_fixture.h"
#include "support/script_text.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;
using namespace std::chrono_literals;

constexpr std::string_view kPushTarget = "quillmore_desktop_lib::push";
constexpr std::string_view kMacosTarget = "quillmore_desktop_lib::macos";
constexpr std::string_view kUnavailable =
    "push: not available in this build (signed without the push entitlement, or not an app bundle)";
constexpr std::string_view kIdentifier = "com.vantorelle.quillmore.desktop";

pm::NSApplication& application() { return pm::NSApplication::shared(); }

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void reset_system() {
  application().reset();
  pm::reset_security_for_tests();
  pm::set_main_bundle_identifier(std::nullopt);
  push::reset_push_registration_for_tests();
}

TEST(PushEnvironment, EntitlementInABundleElseTheTestSwitch) {
  const std::string program = "/opt/quillmore/quillmore";
  const struct {
    const char* name;
    bool in_bundle;
    std::optional<std::any> entitlement;
    std::vector<std::string> args;
    std::optional<std::string> environment;
    bool no_task = false;
  } cases[] = {
      {"outside a bundle", false, std::nullopt, {program}, std::nullopt},
      {"the switch outside a bundle", false, std::nullopt, {program, "--test-push-register"}, "production"},
      {"the program path is the switch", false, std::nullopt, {"--test-push-register"}, "production"},
      {"a switch that is not exactly it", false, std::nullopt, {program, "--test-push-register=1", " --test-push-register"},
       std::nullopt},
      {"an entitlement outside a bundle", false, std::any(std::string("development")), {program}, std::nullopt},
      {"a bundle without the entitlement", true, std::nullopt, {program}, std::nullopt},
      {"a bundle without the entitlement, and the switch", true, std::nullopt, {program, "--test-push-register"},
       "production"},
      {"production", true, std::any(std::string("production")), {program}, "production"},
      {"development", true, std::any(std::string("development")), {program}, "sandbox"},
      {"development wins over the switch", true, std::any(std::string("development")),
       {program, "--test-push-register"}, "sandbox"},
      {"Production", true, std::any(std::string("Production")), {program}, std::nullopt},
      {"DEVELOPMENT", true, std::any(std::string("DEVELOPMENT")), {program}, std::nullopt},
      {"another text", true, std::any(std::string("sandbox")), {program}, std::nullopt},
      {"not a text", true, std::any(true), {program}, std::nullopt},
      {"not a text, and the switch", true, std::any(true), {program, "--test-push-register"}, "production"},
      {"no task reference", true, std::any(std::string("production")), {program}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    reset_system();
    if (c.in_bundle) pm::set_main_bundle_identifier(std::string(kIdentifier));
    pm::set_entitlement_for_tests(push::kPushEntitlement, c.entitlement);
    pm::set_task_unavailable_for_tests(c.no_task);
    EXPECT_EQ(push::push_environment(c.args), c.environment) << c.name;
  }
  reset_system();
}

class Push : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    reset_system();
  }
  void TearDown() override {
    application().drain();
    DashboardTest::TearDown();
    reset_system();
  }

  framework::AppHandle launch_registering() {
    return launch({"--notify-trace=" + trace_path().string(), "--test-push-register"});
  }

  push::PushState push_state() const { return state()->push_state.get(); }

  // The system's answer arrives on its thread; the shell takes it on the main thread.
  void settle() {
    application().drain();
    driver().pump();
  }

  std::vector<std::string> push_scripts() const {
    std::vector<std::string> scripts;
    for (const auto& script : evaluated_in_main()) {
      if (script.find("'quillmore:push'") != std::string::npos) scripts.push_back(script);
    }
    return scripts;
  }

  static std::string script_with(std::string_view compact) {
    return with_values(
        "(function(p){ var d = window.__QUILLMORE_DESKTOP; if (d) d.push = p; window.dispatchEvent(new "
        "CustomEvent('quillmore:push', { detail: p })); })({});",
        {compact});
  }

  // Real time, as a guard: until the retry thread has begun its `count`th wait of 60 s.
  bool wait_for_retry_waits(std::size_t count) const {
    return wait_until([&] {
      const auto sleeps = clock->sleeps();
      return static_cast<std::size_t>(std::count(sleeps.begin(), sleeps.end(), 60s)) >= count;
    });
  }

  // One tick of the retry thread, and what it posted run on the main thread.
  void retry_tick(std::size_t tick) {
    ASSERT_TRUE(wait_for_retry_waits(tick));
    clock->advance(60s);
    ASSERT_TRUE(wait_for_retry_waits(tick + 1));
    driver().pump();
    settle();
  }
};

TEST_F(Push, OutsideABundleItIsUnavailableOnceAndNothingIsRequested) {
  CapturedLog log;
  launch_tracing();
  driver().load_page("main", kDashboard + "/");

  EXPECT_EQ(count_of(log.text(), kUnavailable), 1u) << log.text();
  EXPECT_TRUE(logged(log.text(), "INFO", kPushTarget, kUnavailable)) << log.text();
  const auto records = trace_records("push");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("state"), "unavailable");
  EXPECT_EQ(records[0].at("src"), "shell");
  EXPECT_EQ(push_state(), push::PushState{push::Unavailable{}});
  EXPECT_EQ(dashboard("push_registration").value, (json::Json{{"state", "unavailable"}}));
  EXPECT_EQ(push_scripts(), std::vector<std::string>{script_with(R"({"state":"unavailable"})")});
  EXPECT_EQ(application().registrations(), 0u);
  EXPECT_TRUE(application().delegates_set().empty());
  EXPECT_EQ(push::push_result_handler.get(), nullptr);
}

TEST_F(Push, ATokenIsKeptAndPublishedWithOnlyItsLastEightCharactersLogged) {
  pm::NSData token;
  for (std::uint8_t byte = 0; byte < 32; ++byte) token.bytes.push_back(static_cast<std::uint8_t>(byte * 8 + 7));
  application().set_remote_notification_answer(token);
  const pm::Id delegate = application().delegate();

  CapturedLog log;
  launch_registering();

  // Asked for, and the delegate taught to hear the answer before it comes.
  EXPECT_EQ(push_state(), push::PushState{push::Pending{}});
  EXPECT_EQ(application().registrations(), 1u);
  pm::Class* cls = pm::object_getClass(delegate);
  EXPECT_EQ(cls->method_types(pm::kDidRegisterForRemoteNotificationsSelector), "v@:@@");
  EXPECT_EQ(cls->method_types(pm::kDidFailToRegisterForRemoteNotificationsSelector), "v@:@@");
  EXPECT_EQ(application().delegates_set(), (std::vector<pm::Id>{nullptr, delegate}));
  EXPECT_EQ(application().delegate(), delegate);
  EXPECT_TRUE(push_scripts().empty());

  settle();
  const std::string hex = "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff";
  EXPECT_EQ(push_state(), (push::PushState{push::Registered{hex, "production"}}));
  EXPECT_TRUE(logged(log.text(), "INFO", kPushTarget, "push: registered with APNs (production), token …e7eff7ff"))
      << log.text();
  EXPECT_EQ(log.text().find(hex.substr(0, 16)), std::string::npos) << "the token is never logged whole";

  const auto records = trace_records("push");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("state"), "registered");
  EXPECT_EQ(records[0].at("environment"), "production");
  EXPECT_FALSE(records[0].contains("token"));

  const std::string compact = R"({"state":"registered","token":")" + hex + R"(","bundleId":")" + std::string(kIdentifier) +
                              R"(","environment":"production"})";
  EXPECT_EQ(push_scripts(), std::vector<std::string>{script_with(compact)});
  EXPECT_EQ(json::dump_sorted(dashboard("push_registration").value), json::dump_sorted(*json::parse(compact)));
}

TEST_F(Push, ADevelopmentSignedBundleRegistersInTheSandboxAndAShortTokenIsLoggedWhole) {
  pm::set_main_bundle_identifier(std::string(kIdentifier));
  pm::set_entitlement_for_tests(push::kPushEntitlement, std::any(std::string("development")));
  application().set_remote_notification_answer(pm::NSData{{0x00, 0xff, 0x0a}});

  CapturedLog log;
  launch();
  settle();
  EXPECT_EQ(push_state(), (push::PushState{push::Registered{"00ff0a", "sandbox"}}));
  EXPECT_TRUE(logged(log.text(), "INFO", kPushTarget, "push: registered with APNs (sandbox), token …00ff0a"))
      << log.text();
}

TEST_F(Push, RepeatedIdenticalFailuresAreReportedOnceWhileTheRetryGoesOnEveryMinute) {
  const std::string error = "The operation couldn’t be completed. (no \"network\")";
  application().set_remote_notification_answer(pm::NSError{error});
  CapturedLog log;
  launch_registering();
  settle();

  const push::PushState failed = push::Failed{error};
  EXPECT_EQ(push_state(), failed);
  const std::string compact = R"json({"state":"failed","error":"The operation couldn’t be completed. (no \"network\")"})json";
  const std::vector<std::string> published{script_with(compact)};
  EXPECT_EQ(push_scripts(), published);

  for (std::size_t tick = 1; tick <= 2; ++tick) {
    SCOPED_TRACE(tick);
    retry_tick(tick);
    EXPECT_EQ(application().registrations(), tick + 1);
    EXPECT_EQ(push_state(), failed);
  }
  EXPECT_EQ(count_of(log.text(), "push: macOS gave no token: "), 1u) << log.text();
  EXPECT_TRUE(logged(log.text(), "WARN", kPushTarget, "push: macOS gave no token: " + error)) << log.text();
  EXPECT_EQ(push_scripts(), published);
  auto records = trace_records("push");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("state"), "failed");
  EXPECT_EQ(records[0].at("error"), error);

  // A token at the next tick ends the failure, and with it the retries.
  application().set_remote_notification_answer(pm::NSData{{0xab, 0xcd}});
  retry_tick(3);
  EXPECT_EQ(push_state(), (push::PushState{push::Registered{"abcd", "production"}}));
  EXPECT_EQ(trace_records("push").size(), 2u);
  retry_tick(4);
  EXPECT_EQ(application().registrations(), 4u);
  // The delegate methods were added once, at the first registration.
  EXPECT_EQ(application().delegates_set().size(), 2u);
}

TEST_F(Push, ADelegateThatAlreadyHearsFailuresKeepsThemFromTheShell) {
  std::atomic<int> own_method_calls{0};
  application().use_delegate_implementing(pm::kDidFailToRegisterForRemoteNotificationsSelector,
                                          [&](const pm::Id&, std::vector<pm::Value>&) -> pm::Value {
                                            ++own_method_calls;
                                            return {};
                                          });
  application().set_remote_notification_answer(pm::NSError{"no network"});
  CapturedLog log;
  launch_registering();
  settle();

  const std::string warning = "push: the application delegate already implements " +
                              std::string(pm::kDidFailToRegisterForRemoteNotificationsSelector);
  EXPECT_EQ(count_of(log.text(), warning), 1u) << log.text();
  EXPECT_TRUE(logged(log.text(), "WARN", kMacosTarget, warning)) << log.text();
  EXPECT_EQ(own_method_calls, 1);
  EXPECT_EQ(push_state(), push::PushState{push::Pending{}});
  EXPECT_EQ(log.text().find("push: macOS gave no token"), std::string::npos) << log.text();

  // The token method was added beside it and is heard; nothing is added or warned about again.
  application().set_remote_notification_answer(pm::NSData{{0x01}});
  push::register_for_push(handle(), "production");
  settle();
  EXPECT_EQ(push_state(), (push::PushState{push::Registered{"01", "production"}}));
  EXPECT_EQ(count_of(log.text(), warning), 1u) << log.text();
}

TEST_F(Push, WithoutADelegateTheRequestGoesOutButNoAnswerComesBack) {
  application().use_no_delegate();
  application().set_remote_notification_answer(pm::NSData{{0x01}});
  CapturedLog log;
  launch_registering();
  settle();

  EXPECT_TRUE(logged(log.text(), "WARN", kMacosTarget, "push: the application has no delegate to hear the token through"))
      << log.text();
  EXPECT_EQ(application().registrations(), 1u);
  EXPECT_EQ(push_state(), push::PushState{push::Pending{}});
  EXPECT_EQ(dashboard("push_registration").value, (json::Json{{"state", "pending"}}));
}

TEST_F(Push, ARegistrationOffTheMainThreadDoesNothing) {
  launch();
  std::thread other([&] { push::register_for_push(handle(), "production"); });
  other.join();
  EXPECT_EQ(application().registrations(), 0u);
  EXPECT_EQ(push::push_result_handler.get(), nullptr);
  EXPECT_TRUE(application().delegates_set().empty());
}

}  // namespace
}  // namespace quillmore::testing
