// The shell's page commands as the dashboard reaches them: the permission check in front of the
// dispatcher, argument errors, and the answers and effects of each command.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "commands/core_commands.h"
#include "commands/dispatcher.h"
#include "config/permissions.h"
#include "support/dashboard_fixture.h"
#include "push/push_view.h"

namespace quillmore::testing {
namespace {

using Commands = DashboardTest;

// Builds the exact refusal text of the permission check. Tests compare whole strings, so a change
// to that wording must be mirrored here.
std::string not_allowed(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// Every shell command is tried from every case's window and frame. A permitted caller only has to
// avoid the refusal text, while a refused one must get exactly that text and a failed answer.
TEST_F(Commands, OnlyTheMainWindowOnTheDashboardsOriginsOrTheStartPageReachesThem) {
  launch();
  // A print window to call from: the dashboard opens one.
  ASSERT_TRUE(dashboard("print_html", {{"html", "<p>x</p>"}}).ok);
  // The window label the call comes from, the frame's address, whether that frame is the top one,
  // and the verdict the check should reach.
  struct Case {
    const char* window;
    std::string frame;
    bool main_frame;
    bool allowed;
  };
  // The check weighs scheme as well as host: the dashboard's host over http is refused. A non-top
  // frame passes only when its own address is on a granted origin. The print window is refused
  // even at the dashboard's own address.
  const Case cases[] = {
      {"main", kDashboard + "/inbox", true, true},
      {"main", kWebApp + "/", true, true},
      {"main", "https://" + std::string(build_settings::dev_host) + "/", true, true},
      {"main", kStartPage, true, true},
      {"main", kDashboard + "/widget", false, true},  // the dashboard's own frame
      {"main", "http://" + std::string(build_settings::dashboard_host) + "/", true, false},
      {"main", "https://evil.example/", true, false},
      {"main", "https://evil.example/ad", false, false},  // a foreign frame inside the dashboard
      {"print", kDashboard + "/", true, false},
      {"print", "data:text/html;base64,PHA+eDwvcD4=", true, false},
  };
  for (const auto& c : cases) {
    for (std::string_view command : config::kShellCommands) {
      // Labels each failure with window, frame and command, so a miss inside the nested loops
      // points at its case.
      SCOPED_TRACE(std::string(c.window) + " " + c.frame + " " + std::string(command));
      // No arguments: the commands that need some are rejected by their reader, not by the table.
      auto answer = driver().invoke(c.window, std::string(command), json::Json::object(), c.frame, c.main_frame);
      // Permitted calls carry no arguments, so they may still fail for other reasons, such as a
      // missing key. Only the refusal text is ruled out.
      if (c.allowed) {
        EXPECT_NE(answer.error, not_allowed(command));
      } else {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, not_allowed(command));
      }
    }
  }
  // Two windows are expected: main and the print window opened above. Permitted print_html calls
  // lack `html` and fail while their arguments are read. A third window would therefore mean a
  // refused caller got through.
  EXPECT_EQ(driver().windows().size(), 2u) << "a refused print_html built a window";
}

// Framework commands go through the same check as the shell's. Only the platform query passes, and
// names that are unknown or differ only in case are refused alike.
TEST_F(Commands, OfTheFrameworksCommandsOnlyThePlatformQueryIsGranted) {
  launch();
  auto platform = dashboard("plugin:os|platform");
  EXPECT_TRUE(platform.ok);
  EXPECT_EQ(platform.value, "linux");
  // The list covers opening addresses, exiting, restarting, notifying, storing, dialogs, updates,
  // autostart, window state and deep links, so each plugin family is tried once.
  for (const char* command :
       {"plugin:os|arch", "plugin:os|locale", "plugin:os|version", "plugin:opener|open_url", "plugin:process|exit",
        "plugin:process|restart", "plugin:notification|notify", "plugin:store|set", "plugin:dialog|message",
        "plugin:updater|check", "plugin:autostart|enable", "plugin:window-state|save_window_state",
        "plugin:deep-link|get_current", "plugin:window|show", "nope", "App_Info"}) {
    // Every command receives a URL and a code, so a command that slipped past the check would have
    // something to act on; the driver's records below would show it.
    auto answer = dashboard(command, {{"url", "https://evil.example/"}, {"code", 3}});
    EXPECT_EQ(answer.error, not_allowed(command));
  }
  // The system was handed no address, the process did not exit and no restart was asked for, so
  // none of the refused commands ran.
  EXPECT_TRUE(driver().opened_urls().empty());
  EXPECT_FALSE(driver().exit_code());
  EXPECT_TRUE(driver().restarts().empty());
}

// Names are matched exactly: a different case, a trailing space, camel case, a framework command
// and the empty name are all declined.
TEST_F(Commands, TheDispatcherKnowsOnlyItsOwnNamesExactly) {
  auto app = launch();
  auto main = app.get_window("main");
  ASSERT_TRUE(main);
  for (const char* name : {"App_Info", "app_info ", "appInfo", "plugin:os|platform", ""}) {
    // Each call gets an empty argument object and its own responder, so the check below can see
    // whether the dispatcher answered it.
    framework::Invoke call{name, json::Json::object(), {}, framework::Responder(name, nullptr)};
    // A false return with no answer leaves the call unhandled by this dispatcher.
    EXPECT_FALSE(commands::command_dispatcher(app, *main, call)) << name;
    EXPECT_FALSE(call.responder.answered()) << name;
  }
  // `window_focused` takes no arguments, so an empty object is enough for the dispatcher to claim
  // it, return true and answer.
  framework::Invoke known{"window_focused", json::Json::object(), {}, framework::Responder("window_focused", nullptr)};
  EXPECT_TRUE(commands::command_dispatcher(app, *main, known));
  EXPECT_TRUE(known.responder.answered());
}

// --- set_badge -----------------------------------------------------------------------------------

TEST_F(Commands, SetBadgeRejectsBadCountsAndThenDoesNothing) {
  // Tracing is on so the end of the test can show that no badge record was written for any
  // rejected call.
  launch_tracing();
  // Each argument error names the failing key and the command before the reader's own message.
  const std::string prefix = "invalid args `count` for command `set_badge`: ";
  struct Case {
    json::Json args;
    std::string error;
  };
  // The rejected counts are -1, 1.5, 2^32 (one past the largest u32, 4294967295), a numeric string
  // and a missing key. The last two cases show that `needsHuman` and `waiting` are read as u32
  // too, each error naming its own key.
  const Case cases[] = {
      {{{"count", -1}}, prefix + "invalid value: integer `-1`, expected u32"},
      {{{"count", 1.5}}, prefix + "invalid type: floating point `1.5`, expected u32"},
      {{{"count", 4294967296ull}}, prefix + "invalid value: integer `4294967296`, expected u32"},
      {{{"count", "3"}}, prefix + "invalid type: string \"3\", expected u32"},
      {json::Json::object(), prefix + "command set_badge missing required key count"},
      {{{"count", 2}, {"needsHuman", -1}, {"waiting", 1}},
       "invalid args `needsHuman` for command `set_badge`: invalid value: integer `-1`, expected u32"},
      {{{"count", 2}, {"needsHuman", 1}, {"waiting", 0.5}},
       "invalid args `waiting` for command `set_badge`: invalid type: floating point `0.5`, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = dashboard("set_badge", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
  }
  // A null count is not given either; the reader's own words for it are the framework's.
  auto null_count = dashboard("set_badge", {{"count", nullptr}});
  EXPECT_FALSE(null_count.ok);
  // rfind at position 0 is a starts-with test.
  EXPECT_EQ(null_count.error.rfind(prefix, 0), 0u) << null_count.error;
  // Two cases carried a valid count of 2 beside a bad optional field. Yet no record was written,
  // the count is still 0 and no breakdown was stored, so a call with any bad argument changes
  // nothing.
  EXPECT_TRUE(trace_records("badge").empty());
  EXPECT_EQ(state()->unread_count.get(), 0u);
  EXPECT_FALSE(state()->unread_breakdown.get());
}

// An accepted call answers null and stores the count. It stores a breakdown only when both
// `needsHuman` and `waiting` are numbers, and it writes one record tagged `shell` with null for
// each absent or null value.
TEST_F(Commands, SetBadgeTracesAndStoresTheCounts) {
  launch_tracing();
  struct Case {
    json::Json args;
    std::uint32_t count;
    std::optional<state::UnreadBreakdown> breakdown;
    std::string traced;  // the record without `t`
  };
  // Worked case: count 5 with needsHuman 3 and no `waiting` stores no breakdown and traces
  // `waiting` as null. 4294967295, the largest u32, is accepted. All zeros store a breakdown of
  // {0, 0}.
  const Case cases[] = {
      {{{"count", 5}, {"needsHuman", 3}}, 5, std::nullopt,
       R"({"count":5,"ev":"badge","needsHuman":3,"src":"shell","waiting":null})"},
      {{{"count", 7}, {"needsHuman", 3}, {"waiting", 4}}, 7, state::UnreadBreakdown{3, 4},
       R"({"count":7,"ev":"badge","needsHuman":3,"src":"shell","waiting":4})"},
      {{{"count", 4294967295ull}, {"needsHuman", nullptr}, {"waiting", 0}}, 4294967295u, std::nullopt,
       R"({"count":4294967295,"ev":"badge","needsHuman":null,"src":"shell","waiting":0})"},
      {{{"count", 0}, {"needsHuman", 0}, {"waiting", 0}}, 0, state::UnreadBreakdown{0, 0},
       R"({"count":0,"ev":"badge","needsHuman":0,"src":"shell","waiting":0})"},
  };
  // Calls share one trace file, so `seen` counts the running total and checks that each call adds
  // exactly one badge record.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = dashboard("set_badge", c.args);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(state()->unread_count.get(), c.count);
    EXPECT_EQ(state()->unread_breakdown.get(), c.breakdown);
    auto records = trace_records("badge");
    ASSERT_EQ(records.size(), ++seen);
    json::Json record = records.back();
    // `t` varies from run to run, so it is removed before the record is compared as text.
    record.erase("t");
    EXPECT_EQ(record.dump(), c.traced);
  }
}

// --- trace ---------------------------------------------------------------------------------------

TEST_F(Commands, TraceKeepsThePagesRecordsWithinTheirLimits) {
  launch_tracing();
  // The event limit is set in bytes: 40 ASCII bytes pass and 41 fail. e40 (20 two-byte characters)
  // passes, but e42 is dropped though it is only 21 characters, because it is 42 bytes.
  const std::string e2 = "\xc3\xa9";  // two bytes
  std::string e40, e42;
  for (int i = 0; i < 20; ++i) e40 += e2;
  e42 = e40 + e2;
  struct Case {
    std::string event;
    json::Json args;
    bool kept;
  };
  // The data limit is on its serialised form. 1992 x's make 1992 + 8 = 2000 bytes and pass, while
  // 1993 make 2001 bytes and are dropped.
  const Case cases[] = {
      {"a", {{"event", "a"}}, true},
      {std::string(40, 'e'), {{"event", std::string(40, 'e')}}, true},
      {std::string(41, 'f'), {{"event", std::string(41, 'f')}}, false},
      {e40, {{"event", e40}}, true},  // 20 characters, 40 bytes
      {e42, {{"event", e42}}, false},  // 21 characters, 42 bytes
      {"", {{"event", ""}}, false},
      // {"s":"…"} is the text's length plus 8 bytes.
      {"big", {{"event", "big"}, {"data", {{"s", std::string(1992, 'x')}}}}, true},
      {"bigger", {{"event", "bigger"}, {"data", {{"s", std::string(1993, 'x')}}}}, false},
      {"nulldata", {{"event", "nulldata"}, {"data", nullptr}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    auto answer = dashboard("trace", c.args);
    // A dropped record still answers ok with null, so the page never learns its record was
    // dropped.
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
    auto records = trace_records(c.event);
    // trace_records cannot single out an empty event name, so that case is proved instead by the
    // page-line total at the end.
    if (c.event.empty()) continue;  // no record names an empty event; checked by the count below
    ASSERT_EQ(records.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(records[0].at("src"), "page");
    }
  }
  // Without data, or with null, the record has the fixed keys alone.
  EXPECT_EQ(trace_records("a").at(0).size(), 3u);
  EXPECT_EQ(trace_records("nulldata").at(0).size(), 3u);
  // Object data is merged into the record's top level, so `s` sits beside the fixed keys at its
  // full 1992 bytes.
  EXPECT_EQ(trace_records("big").at(0).at("s").get<std::string>().size(), 1992u);

  // The shell's own records of the start stand beside them.
  std::ifstream in(trace_path());
  std::size_t page_lines = 0;
  for (std::string line; std::getline(in, line);) {
    // A line that does not parse becomes a null value, which has no `src` and is not counted.
    if (json::parse(line).value_or(json::Json()).value("src", "") == "page") ++page_lines;
  }
  // The five kept records are a, 40 e's, e40, big and nulldata. A written empty event would make
  // six.
  EXPECT_EQ(page_lines, 5u) << "the five kept page records";
}

// Object data is merged, but its `src` cannot replace the record's own, which stays `page`. Array
// data is not merged: that record keeps only its three fixed keys.
TEST_F(Commands, TraceMergesObjectDataAndRejectsABadEvent) {
  launch_tracing();
  ASSERT_TRUE(dashboard("trace", {{"event", "ws.msg"}, {"data", {{"kind", "chat"}, {"src", "forged"}}}}).ok);
  ASSERT_TRUE(dashboard("trace", {{"event", "arr"}, {"data", {1, 2}}}).ok);
  auto msg = trace_records("ws.msg");
  ASSERT_EQ(msg.size(), 1u);
  EXPECT_EQ(msg[0].at("kind"), "chat");
  EXPECT_EQ(msg[0].at("src"), "page");
  EXPECT_EQ(trace_records("arr").at(0).size(), 3u);

  // `event` must be a string and must be present; each error names that key.
  auto bad = dashboard("trace", {{"event", 5}});
  EXPECT_EQ(bad.error, "invalid args `event` for command `trace`: invalid type: integer `5`, expected a string");
  auto missing = dashboard("trace", json::Json::object());
  EXPECT_EQ(missing.error, "invalid args `event` for command `trace`: command trace missing required key event");
}

// With tracing off, the command still answers null, and not even the trace file is created.
TEST_F(Commands, TraceWhileTracingIsOffAnswersAndWritesNothing) {
  launch();
  auto answer = dashboard("trace", {{"event", "x"}, {"data", {{"a", 1}}}});
  EXPECT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_FALSE(fs::exists(trace_path()));
}

// --- app_info, ipc_check, window_focused ---------------------------------------------------------

TEST_F(Commands, AppInfoAnswersTheBuildAndTheConfiguration) {
  // The answer is compared as JSON first and then as the exact text the page receives, which also
  // fixes the key order: version, flavour, appUrl, platform.
  auto app = launch();
  auto answer = dashboard("app_info");
  ASSERT_TRUE(answer.ok) << answer.error;
  const json::Json expected = {
      {"version", "1.0.5"}, {"flavour", "prod"}, {"appUrl", kDashboard + "/"}, {"platform", "linux"}};
  EXPECT_EQ(answer.value, expected);
  // The page receives the keys in their own order; an address without a path ends in "/".
  EXPECT_EQ(answer.json_text(),
            R"({"version":"1.0.5","flavour":"prod","appUrl":")" + kDashboard + R"(/","platform":"linux"})");
}

// A configured address comes back with its host lower-cased and its port and path intact.
// dump_ordered writes the same key order as the page's text.
TEST_F(Commands, AppInfoShowsTheConfiguredAddressInFull) {
  auto app = launch_with_section(
      {{"flavour", "staging"}, {"appUrl", "https://Dash.Example.test:8443/app/"}, {"extraOrigins", json::Json::array()}});
  EXPECT_EQ(json::dump_ordered(commands::app_info(app)),
            R"({"version":"1.0.5","flavour":"staging","appUrl":"https://dash.example.test:8443/app/","platform":"linux"})");
}

// The log is captured before either call. The line is written at INFO under the commands target,
// and a missing `origin` is an argument error.
TEST_F(Commands, IpcCheckLogsTheOrigin) {
  launch();
  CapturedLog log;
  auto answer = dashboard("ipc_check", {{"origin", "https://app.example"}});
  auto missing = dashboard("ipc_check");
  const std::string text = log.text();
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_TRUE(logged(text, "INFO", "quillmore_desktop_lib::commands", "IPC reachable from https://app.example")) << text;
  EXPECT_EQ(missing.error, "invalid args `origin` for command `ipc_check`: command ipc_check missing required key origin");
}

// Each call reads the main window's focus as the driver reports it at that moment; it starts
// false.
TEST_F(Commands, WindowFocusedFollowsTheMainWindow) {
  launch();
  EXPECT_EQ(dashboard("window_focused").value, false);
  driver().set_focus("main", true);
  EXPECT_EQ(dashboard("window_focused").value, true);
  driver().set_focus("main", false);
  EXPECT_EQ(dashboard("window_focused").value, false);
}

// --- the commands served by other modules --------------------------------------------------------

TEST_F(Commands, NotificationPermissionAnswersTheStoredState) {
  // The permission is read from shared state on each call: `unknown` before anything is stored,
  // then the stored value. `enable_notifications` answers null.
  launch();
  EXPECT_EQ(dashboard("notification_permission").value, "unknown");
  state()->permission_state.set(state::PermissionState::denied);
  EXPECT_EQ(dashboard("notification_permission").value, "denied");
  auto enable = dashboard("enable_notifications");
  EXPECT_TRUE(enable.ok);
  EXPECT_TRUE(enable.value.is_null());
}

// Unavailable is reported until a registration is stored. A registered state adds its token, the
// shell's bundle identifier and the environment.
TEST_F(Commands, PushRegistrationAnswersTheViewOfTheState) {
  launch();
  EXPECT_EQ(dashboard("push_registration").value, (json::Json{{"state", "unavailable"}}));
  state()->push_state.set(push::Registered{"0aff", "sandbox"});
  EXPECT_EQ(dashboard("push_registration").value,
            (json::Json{{"state", "registered"},
                        {"token", "0aff"},
                        {"bundleId", "com.vantorelle.quillmore.desktop"},
                        {"environment", "sandbox"}}));
}

// write_push_view appends: the leading "x" shows that existing text is kept. Fields appear in a
// fixed order, absent ones are left out, and quotes and newlines in an error are escaped.
TEST(PushView, TheCompactFormKeepsItsFieldOrderAndLeavesAbsentOnesOut) {
  struct Case {
    push::PushState state;
    std::string compact;
  };
  const Case cases[] = {
      {push::Unavailable{}, R"({"state":"unavailable"})"},
      {push::Pending{}, R"({"state":"pending"})"},
      {push::Registered{"00ff", "production"},
       R"({"state":"registered","token":"00ff","bundleId":"com.example.b","environment":"production"})"},
      {push::Failed{"no \"network\"\n"}, R"({"state":"failed","error":"no \"network\"\n"})"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    push::write_push_view(push::view_of(c.state, "com.example.b"), out);
    EXPECT_EQ(out, "x" + c.compact);
  }
}

// The main window starts unfocused here, so every accepted call shows its notification and answers
// true. A null `force` counts as not given, and each type error names its own key.
TEST_F(Commands, NotifyReadsItsArgumentsAndAnswersWhetherItShowedOne) {
  launch();
  struct Case {
    json::Json args;
    std::string error;  // empty: shown (the main window is not focused here)
  };
  const Case cases[] = {
      {{{"title", "T"}, {"body", "B"}}, ""},
      {{{"title", "T"}, {"body", "B"}, {"force", nullptr}, {"sound", true}, {"url", "/inbox"}}, ""},
      {{{"title", "T"}}, "invalid args `body` for command `notify`: command notify missing required key body"},
      {{{"title", "T"}, {"body", "B"}, {"force", "yes"}},
       "invalid args `force` for command `notify`: invalid type: string \"yes\", expected a boolean"},
      {{{"title", "T"}, {"body", "B"}, {"sound", 1}},
       "invalid args `sound` for command `notify`: invalid type: integer `1`, expected a boolean"},
      {{{"title", "T"}, {"body", "B"}, {"url", false}},
       "invalid args `url` for command `notify`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto answer = dashboard("notify", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.error;
      EXPECT_EQ(answer.value, true);
    } else {
      EXPECT_EQ(answer.error, c.error);
    }
  }
}

// A refused address still answers null, so the page cannot tell the two apart. Only the https
// address reached the system, with its space percent-encoded. The ftp one was refused, and a
// missing `url` is an argument error.
TEST_F(Commands, OpenExternalHandsTheAddressToTheSystemAndAnswersNullEvenWhenRefused) {
  launch();
  auto opened = dashboard("open_external", {{"url", "https://example.org/a b"}});
  auto refused = dashboard("open_external", {{"url", "ftp://example.org/"}});
  auto missing = dashboard("open_external");
  EXPECT_TRUE(opened.ok && opened.value.is_null());
  EXPECT_TRUE(refused.ok && refused.value.is_null());
  EXPECT_EQ(missing.error, "invalid args `url` for command `open_external`: command open_external missing required key url");
  EXPECT_EQ(driver().opened_urls(), std::vector<std::string>{"https://example.org/a%20b"});
}

}  // namespace
}  // namespace quillmore::testing
