/*
 * Tests the shell's setup step against a headless test driver. Each ShellTest case launches the
 * app through the fixture, sometimes with a trace path, a replaced configuration section or a
 * backend operation made to fail. It then inspects the windows, injected scripts, log lines, trace
 * records and shared application state that the launch left behind. Cases that loop over several
 * launches reset app_ and driver_ at the end of each pass, so the next launch starts with a fresh
 * driver. The macOS cases set and clear the main bundle identifier and the notification centre
 * themselves, because both are process-wide and outlive a single test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "config/build_settings.h"
#include "native/notification_click.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "state/app_state.h"
#include "support/capture_stderr.h"
#include "support/script_text.h"
#include "support/shell_fixture.h"
#include "trace/page_script.h"

namespace quillmore::testing {
namespace {

// The dashboard origin from the built-in configuration, with no trailing slash. Tests append "/"
// where they compare against a parsed URL's href, which carries one.
const std::string kDashboard = "https://" + std::string(build_settings::dashboard_host);

// Builds the exact bootstrap script injected on a default launch. Only appUrl varies; version,
// flavour and platform match the built-in prod configuration on Linux. Callers pass appUrl without
// its trailing slash, e.g. kDashboard rather than kDashboard + "/".
std::string expected_bootstrap(const std::string& app_url) {
  return "window.__QUILLMORE_DESKTOP = { appUrl: \"" + app_url +
         "\", version: \"1.0.5\", flavour: \"prod\", platform: \"linux\", nativeSound: true, "
         "notificationPermission: 'unknown', push: { state: 'pending' } };";
}

// Reads a JSON-lines trace into one record per line. A line that fails to parse becomes a default
// Json instead of being skipped, so record indexes still follow line order. A missing file gives
// an empty vector.
std::vector<json::Json> read_trace(const fs::path& path) {
  std::ifstream in(path);
  std::vector<json::Json> records;
  for (std::string line; std::getline(in, line);) records.push_back(json::parse(line).value_or(json::Json()));
  return records;
}

using SetupStep = ShellTest;

// Captures stderr around the launch, finds the start message with the href (trailing slash
// included), then cuts out the whole line around it to check its log target and level.
TEST_F(SetupStep, LogsTheStartWithTheConfiguredAddress) {
  const std::string logged = stderr_of([&] { launch(); });
  const std::string line = "Quillmore 1.0.5 → " + kDashboard + "/";
  const auto at = logged.find(line);
  ASSERT_NE(at, std::string::npos) << logged;
  // If the start message is on the first line, rfind returns npos and npos + 1 wraps to 0. The
  // length find - npos - 1 then wraps to exactly find, so the substring is still the first line.
  const std::string whole_line = logged.substr(logged.rfind('\n', at) + 1, logged.find('\n', at) - logged.rfind('\n', at) - 1);
  EXPECT_NE(whole_line.find("quillmore_desktop_lib"), std::string::npos) << whole_line;
  EXPECT_NE(whole_line.find("INFO"), std::string::npos) << whole_line;
}

// The start record must be the first line of the trace and hold exactly nine keys, so adding or
// dropping a field fails the size check at the end.
TEST_F(SetupStep, WritesTheStartRecordWhenTracing) {
  const auto path = root_ / "trace.jsonl";
  launch({"--notify-trace=" + path.string()});
  const auto records = read_trace(path);
  ASSERT_GE(records.size(), 1u);
  const json::Json& start = records[0];
  EXPECT_EQ(start.at("ev"), "start");
  EXPECT_EQ(start.at("src"), "shell");
  EXPECT_EQ(start.at("version"), "1.0.5");
  EXPECT_EQ(start.at("flavour"), "prod");
  EXPECT_EQ(start.at("appUrl"), kDashboard);
  EXPECT_EQ(start.at("identifier"), "com.vantorelle.quillmore.desktop");
  EXPECT_EQ(start.at("debug"), build_settings::debug_build);
  EXPECT_EQ(start.at("pid"), ::getpid());
  // The timestamp varies from run to run, so only its type is checked.
  EXPECT_TRUE(start.at("t").is_number_unsigned());
  EXPECT_EQ(start.size(), 9u) << start.dump();
}

// Checks the main window's spec as created, then drives two link-policy calls and a page load
// through the driver.
TEST_F(SetupStep, MainWindowSettings) {
  auto app = launch();
  auto main = driver().window("main");
  ASSERT_TRUE(main);
  const auto& spec = main->spec;
  EXPECT_EQ(spec.label, "main");
  ASSERT_TRUE(spec.url.is_app());
  EXPECT_EQ(std::get<std::string>(spec.url.target), "index.html");
  EXPECT_EQ(spec.title, "Quillmore");
  EXPECT_EQ(spec.inner_size, (framework::Size{1280, 820}));
  EXPECT_EQ(spec.min_inner_size, (framework::Size{1024, 680}));
  EXPECT_TRUE(spec.visible);
  // Without tracing, the bootstrap script alone; `appUrl` without its trailing "/".
  ASSERT_EQ(spec.init_scripts.size(), 1u);
  EXPECT_EQ(spec.init_scripts[0].source, expected_bootstrap(kDashboard));
  EXPECT_TRUE(spec.init_scripts[0].main_frame_only);
  EXPECT_EQ(driver().windows().size(), 1u);

  // With the link policy and the page-load handler: another site goes to the system, and the
  // dashboard's finished load marks the page ready.
  const auto opened = driver().opened_urls().size();
  // A navigation to another site is blocked and a new-window request is denied. Each hands its URL
  // to the system opener, so the opened list grows by exactly two.
  EXPECT_EQ(driver().navigate("main", "https://other.example/"), framework::Decision::block);
  EXPECT_EQ(driver().new_window("main", "https://other.example/")->kind, framework::NewWindowResponse::Kind::deny);
  EXPECT_EQ(driver().opened_urls().size(), opened + 2);
  // Loading the dashboard URL, with its trailing slash, is what sets page_ready in the shared
  // state.
  driver().load_page("main", kDashboard + "/");
  EXPECT_TRUE(state::app_state(app)->page_ready.load());
}

// With tracing on, the embedded page script follows the bootstrap. The non-empty check keeps an
// empty resource from passing as an equal empty script.
TEST_F(SetupStep, TracingAddsThePageScriptAfterTheBootstrap) {
  launch({"--notify-trace=" + (root_ / "trace.jsonl").string()});
  auto main = driver().window("main");
  ASSERT_TRUE(main);
  const auto& scripts = main->spec.init_scripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].source, expected_bootstrap(kDashboard));
  EXPECT_EQ(scripts[1].source, std::string(embedded::trace_page_script_js().view()));
  EXPECT_FALSE(scripts[1].source.empty());
  EXPECT_TRUE(scripts[0].main_frame_only && scripts[1].main_frame_only);
}

// The trace file's folder does not exist, so the trace cannot be opened. The launch then keeps the
// single untraced script instead of failing.
TEST_F(SetupStep, UnopenableTraceFileLeavesOneScript) {
  launch({"--notify-trace=" + (root_ / "no-folder" / "trace.jsonl").string()});
  auto main = driver().window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->spec.init_scripts.size(), 1u);
}

// The section's appUrl ends in two slashes and its flavour holds quotes. The log line keeps the
// URL as written, while the injected global and the trace record both drop the trailing slashes.
// The flavour is escaped inside its string literal.
TEST_F(SetupStep, TrailingSlashesLeaveTheGlobalAndTheRecordButNotTheLogLine) {
  const auto path = root_ / "trace.jsonl";
  auto context = context_with_section(
      json::Json{{"flavour", "beta \"q\""}, {"appUrl", "https://dash.example/app//"}, {"extraOrigins", json::Json::array()}});
  const std::string logged = stderr_of([&] { launch({"--notify-trace=" + path.string()}, std::move(context)); });
  EXPECT_NE(logged.find("Quillmore 1.0.5 → https://dash.example/app//\n"), std::string::npos) << logged;

  auto main = driver().window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->spec.init_scripts.at(0).source,
            "window.__QUILLMORE_DESKTOP = { appUrl: \"https://dash.example/app\", version: \"1.0.5\", "
            "flavour: \"beta \\\"q\\\"\", platform: \"linux\", nativeSound: true, "
            "notificationPermission: 'unknown', push: { state: 'pending' } };");
  const auto records = read_trace(path);
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(records[0].at("appUrl"), "https://dash.example/app");
  EXPECT_EQ(records[0].at("flavour"), "beta \"q\"");
}

// Calls the builder directly. The template's {} slots are filled in order with the JSON-encoded
// appUrl, version and flavour and a fixed platform literal, so each value stays inside its string
// literal.
TEST(BootstrapScript, IsTheFixedTextWithItsValuesJsonEncoded) {
  constexpr std::string_view kText =
      "window.__QUILLMORE_DESKTOP = { appUrl: {}, version: {}, flavour: {}, platform: {}, nativeSound: true, "
      "notificationPermission: 'unknown', push: { state: 'pending' } };";
  struct Case {
    std::string app_url, version, flavour;
  };
  const Case cases[] = {
      {"https://app.quillmore.example", "1.0.5", "prod"},
      // Quotes, a closing script tag, line separators, backslashes and a placeholder's name stay
      // inside their string literals.
      {"https://a.example/\"'\\", "1.0.5</script>\u2028", "beta \"q\"\u2029\n{{VERSION}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flavour);
    EXPECT_EQ(lib::bootstrap_script(c.app_url, c.version, c.flavour),
              with_values(kText, {json::encode_string(c.app_url), json::encode_string(c.version),
                                  json::encode_string(c.flavour), "\"linux\""}));
  }
  // A literal expectation pins the encoding without relying on json::encode_string. The quotes and
  // the newline are backslash-escaped, while the {{PLATFORM}} text in the flavour is left as
  // written rather than replaced.
  EXPECT_EQ(lib::bootstrap_script("https://a.example/\"", "1</script>\u2028", "{{PLATFORM}}\n"),
            "window.__QUILLMORE_DESKTOP = { appUrl: \"https://a.example/\\\"\", version: \"1</script>\u2028\", "
            "flavour: \"{{PLATFORM}}\\n\", platform: \"linux\", nativeSound: true, "
            "notificationPermission: 'unknown', push: { state: 'pending' } };");
}

// Checks each shared-state field right after launch, then that the state can be registered only
// once per application.
TEST_F(SetupStep, RegistersTheStateWithItsInitialValues) {
  auto app = launch();
  auto state = state::app_state(app);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->config.flavour, "prod");
  EXPECT_EQ(state->config.app_url.href(), kDashboard + "/");
  // The built-in configuration carries exactly one extra origin.
  ASSERT_EQ(state->config.extra_origins.size(), 1u);
  EXPECT_EQ(state->unread_count.get(), 0u);
  EXPECT_EQ(state->unread_breakdown.get(), std::nullopt);
  EXPECT_TRUE(state->tray_icon.get().has_value());
  EXPECT_TRUE(state->downloads.get().empty());
  EXPECT_EQ(state->zoom_factor.get(), 1.0);
  EXPECT_EQ(state->permission_state.get(), state::PermissionState::unknown);
  // The state's push starts as Unavailable, even though the bootstrap script reports push as
  // pending.
  EXPECT_EQ(state->push_state.get(), state::PushState{state::Unavailable{}});
  EXPECT_EQ(state->pending_script.get(), std::nullopt);
  EXPECT_FALSE(state->page_ready.load());
  // Registered once: a second value of the type is refused and the first stays.
  EXPECT_FALSE(state::register_app_state(app, std::make_shared<state::AppState>(state->config)));
  EXPECT_EQ(state::app_state(app), state);
}

// Each case clears the data folder, optionally writes settings.json, launches, and checks the
// restored zoom. Accepted zooms run from 0.5 to 3.0 inclusive, so 0.49 and 3.01 fall back to 1.0.
// A string, null, a missing key, a missing file or unparsable text also fall back to 1.0.
TEST_F(SetupStep, RestoresTheStoredZoom) {
  const struct {
    const char* stored;  // the whole settings.json; nullptr: no file
    double zoom;
  } cases[] = {
      {R"({"zoom":1.25})", 1.25}, {R"({"zoom":0.5})", 0.5},   {R"({"zoom":3.0})", 3.0},
      {R"({"zoom":2})", 2.0},     {R"({"zoom":0.49})", 1.0},  {R"({"zoom":3.01})", 1.0},
      {R"({"zoom":"1.5"})", 1.0}, {R"({"zoom":null})", 1.0}, {R"({"closeHint":true})", 1.0},
      {nullptr, 1.0},
      {"not json", 1.0},  // the store cannot be opened
  };
  for (const auto& c : cases) {
    fs::remove_all(data_dir());
    if (c.stored) write_settings(c.stored);
    auto app = launch();
    auto state = state::app_state(app);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->zoom_factor.get(), c.zoom) << (c.stored ? c.stored : "no file");
    // Dropping the app and driver lets the next case launch against a fresh driver.
    app_.reset();
    driver_.reset();
  }
}

// restored_zoom works on the raw stored value. nullopt, a negative number, a boolean or an array
// each give 1.0, while the unsigned integer 3 becomes 3.0.
TEST(RestoredZoom, OnlyNumbersInRange) {
  EXPECT_EQ(lib::restored_zoom(std::nullopt), 1.0);
  EXPECT_EQ(lib::restored_zoom(json::Json(1.75)), 1.75);
  EXPECT_EQ(lib::restored_zoom(json::Json(3u)), 3.0);
  EXPECT_EQ(lib::restored_zoom(json::Json(-1)), 1.0);
  EXPECT_EQ(lib::restored_zoom(json::Json(true)), 1.0);
  EXPECT_EQ(lib::restored_zoom(json::Json::array({1.5})), 1.0);
}

// A configuration without the plugin section ends the process, and the message names the built-in
// config file.
TEST_F(SetupStep, MissingSectionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(launch({}, context_with_section(std::nullopt)),
               "quillmore.conf.json \\(built in\\): plugins.quillmore is missing");
}

TEST_F(SetupStep, MalformedSectionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first section misspells appUrl as AppUrl, so the error reports that field as missing. The
  // second section is a bare string where a struct is expected.
  EXPECT_DEATH(launch({}, context_with_section(json::Json{{"AppUrl", "https://a.example"}, {"flavour", "prod"}})),
               "quillmore.conf.json \\(built in\\): plugins.quillmore is invalid: missing field `appUrl`");
  EXPECT_DEATH(launch({}, context_with_section(json::Json("prod"))),
               "plugins.quillmore is invalid: invalid type: string \"prod\", expected struct Flavour");
}

// prepare_driver creates the driver before launch so that a failure can be armed first. A failing
// create_window makes setup record end code 1 and log both its prefix and the backend's message.
TEST_F(SetupStep, FailedMainWindowFailsSetup) {
  prepare_driver();
  driver_->fail("create_window", "no display");
  const std::string logged = stderr_of([&] { launch(); });
  EXPECT_EQ(driver_->process_end_code(), 1);
  EXPECT_NE(logged.find("Failed to setup app: "), std::string::npos) << logged;
  EXPECT_NE(logged.find("no display"), std::string::npos) << logged;
}

// Each backend failure stops setup where it happens. The three menu operations fail before the
// menu bar is installed, so no menu bar is left. The tray failure comes after it, so the menu bar
// stays. No tray exists in any case.
TEST_F(SetupStep, AFailedMenuOrStatusItemFailsSetupAndStopsIt) {
  const struct {
    const char* operation;  // the backend operation made to fail
    bool menu_bar;          // whether the menu bar is still installed
  } cases[] = {
      {"create_menu_item", false},
      {"create_menu", false},
      {"set_app_menu", false},
      {"create_tray", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    prepare_driver();
    driver_->set_launch_urls({"quillmore://inbox"});
    driver_->fail(c.operation, std::string("refused by the desktop: ") + c.operation);
    const std::string logged = stderr_of([&] { launch({"--test-click=/x"}); });
    EXPECT_EQ(driver_->process_end_code(), 1);
    const auto at = logged.find("Failed to setup app: ");
    ASSERT_NE(at, std::string::npos) << logged;
    // Only the failure line itself, from its prefix to the next newline, is searched, so the
    // operation's message must be on that same line.
    EXPECT_NE(logged.substr(at, logged.find('\n', at) - at).find(std::string("refused by the desktop: ") + c.operation),
              std::string::npos)
        << logged;
    EXPECT_EQ(driver_->app_menu().has_value(), c.menu_bar);
    EXPECT_FALSE(driver_->tray("main").has_value());
    // Setup ended at the failure: neither the launch's deep link nor its arguments were handled.
    EXPECT_TRUE(driver_->evaluated("main").empty());
    app_.reset();
    driver_.reset();
  }
}

// The launch URL is routed before the --test-click argument, so the inbox navigation is the first
// evaluated script and /x the second.
TEST_F(SetupStep, TheLaunchsDeepLinksAreRoutedBeforeItsArguments) {
  prepare_driver();
  driver_->set_launch_urls({"quillmore://inbox"});
  launch({"--test-click=/x"});
  const auto scripts = driver().evaluated("main");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("\"/inbox\""), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find("\"/x\""), std::string::npos) << scripts[1];
}

// With no main bundle identifier, the shell installs neither the notification centre delegate nor
// a click handler.
TEST_F(SetupStep, OutsideABundleNoNotificationDelegate) {
  platform::macos::set_main_bundle_identifier(std::nullopt);
  launch();
  EXPECT_EQ(platform::macos::UNUserNotificationCenter::current().delegate(), nullptr);
  EXPECT_EQ(native::click_handler.get(), nullptr);
}

// The bundle identifier is set only for the launch and cleared right after, so later tests run
// outside a bundle. The process-wide centre is reset before and after.
TEST_F(SetupStep, InABundleTheDelegateIsInstalledFirst) {
  auto& centre = platform::macos::UNUserNotificationCenter::current();
  centre.reset();
  platform::macos::set_main_bundle_identifier("com.vantorelle.quillmore.desktop");
  launch();
  platform::macos::set_main_bundle_identifier(std::nullopt);

  auto delegate = centre.delegate();
  ASSERT_TRUE(delegate);
  // The delegate's class must be a registered NSObject subclass that declares the
  // notification-centre delegate protocol and implements both the will-present and did-receive
  // selectors.
  auto* cls = platform::macos::object_getClass(delegate);
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->name(), "QuillmoreNotificationDelegate");
  EXPECT_EQ(cls->superclass(), platform::macos::objc_getClass("NSObject"));
  EXPECT_TRUE(cls->conforms_to(platform::macos::objc_getProtocol("UNUserNotificationCenterDelegate")));
  EXPECT_TRUE(cls->implements(platform::macos::kWillPresentSelector));
  EXPECT_TRUE(cls->implements(platform::macos::kDidReceiveSelector));
  EXPECT_NE(native::click_handler.get(), nullptr);
  // Shown while the application is in front: sound, list and banner.
  EXPECT_EQ(centre.present(platform::macos::NotificationRequest{"id", {"t", "b", std::nullopt}}), 26u);
  // A click on the same request goes through the installed delegate, and click returns true.
  EXPECT_TRUE(centre.click(platform::macos::NotificationRequest{"id", {"t", "b", std::nullopt}}));

  // The click handler and the centre are both global, so both are reset for the tests that follow.
  native::click_handler.reset_for_tests();
  centre.reset();
}

}  // namespace
}  // namespace quillmore::testing
