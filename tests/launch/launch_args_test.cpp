// A launch's arguments: the test switches, deep links, and what a later launch handed over to the
// running instance does with its arguments and with the main window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <thread>

#include "launch/launch_args.h"
#include "links/page_bridge.h"
#include "native/notification_click.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "push/push_state.h"
#include "support/dashboard_fixture.h"
#include "support/in_a_bundle.h"
#include "window/lifecycle.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;
using launch::second_instance_handler;

// The largest count accepted, 4294967295; one more, 4294967296, is refused.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
// Put in front of every argument list, where a launch's own program path goes.
const std::string kProgram = "/opt/quillmore/quillmore";

TEST(ParseBadgeCounts, ReadsUnsigned32BitPiecesAndSkipsTheRest) {
  // Pieces are split at commas, trimmed of spaces and tabs, may carry one "+" and leading zeros,
  // and must be whole unsigned 32-bit numbers; a failing piece such as "x", "-1", "3a" or "1 2" is
  // skipped. "1,2,3" still gives three counts, so any limit on how many is left to the caller.
  const struct {
    const char* value;
    std::vector<std::uint32_t> counts;
  } cases[] = {
      {"5", {5}},
      {"2,3", {2, 3}},
      {" 2 ,\t3 ", {2, 3}},
      {"+7", {7}},
      {"2,x,3", {2, 3}},
      {"1,2,3", {1, 2, 3}},
      {"", {}},
      {"-1", {}},
      {"+", {}},
      {"++1", {}},
      {"+-1", {}},
      {"1 2", {}},
      {"3a", {}},
      {"4294967295", {kMax}},
      {"4294967296", {}},
      {"99999999999999999999", {}},
      {",,", {}},
      {"007", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::parse_badge_counts(c.value), c.counts) << '"' << c.value << '"';
}

TEST(TestSwitch, OnlyTheTestSwitchesKeepTheWindowAsItWas) {
  // A switch counts only in the form listed: those taking a value need "=", even with nothing
  // after it, so "--test-window" alone is not one, while "--test-notification" takes no value, so
  // "=1" makes it something else.
  for (const char* arg : {"--test-notification", "--test-window=", "--test-badge=x", "--sound-name=", "--open=/inbox",
                          "--test-click=c1", "--test-push-token=/tmp/f"})
    EXPECT_TRUE(launch::is_test_switch(arg)) << arg;
  for (const char* arg : {"--test-notification=1", "--hidden", "--test-push-register", "quillmore://inbox",
                          "--notify-trace=/tmp/t", "https://example.com/", "--test-window"})
    EXPECT_FALSE(launch::is_test_switch(arg)) << arg;
}

class LaunchArgs : public DashboardTest {
 protected:
  // A later launch with `args` after the program path.
  void second_launch(std::vector<std::string> args) {
    // Goes through the handler a later launch reaches, which also decides whether the main window
    // is brought forward.
    args.insert(args.begin(), kProgram);
    second_instance_handler(handle(), std::move(args), "/");
  }
  // Hands the same argument list, program path first, straight to handle_launch_args.
  void read_args(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    launch::handle_launch_args(handle(), args);
  }
  // The exact script a navigation to `route` is evaluated as, with the dashboard address and the
  // route JSON-encoded.
  std::string navigation_to(std::string_view route) const {
    return links::bridge_script("b.navigate(" + json::encode_string(route) + ")", json::encode_string(kDashboard),
                                json::encode_string(route));
  }
  // The trace file holds one JSON record per line; the "ev" fields are collected in file order.
  std::vector<std::string> events_in_trace() const {
    std::vector<std::string> events;
    std::ifstream in(trace_path());
    for (std::string line; std::getline(in, line);) events.push_back(json::parse(line).value_or(json::Json())["ev"]);
    return events;
  }
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Copies the driver's current record on every call, so fields read after a launch show the
  // window as it is then; the reference stays valid until the next call.
  const framework::headless::WindowRecord& main_window() {
    record_ = *driver().window("main");
    return record_;
  }

 private:
  framework::headless::WindowRecord record_;
};

TEST_F(LaunchArgs, TheArgumentsAreHandledInTheirOrder) {
  launch_tracing();
  // From the click onward: the click shows the window, "closed" hides it, "--hidden" adds no
  // event, and "front" shows it again, each test state traced after its window change.
  second_launch({"--test-click=/inbox", "--test-window=closed", "--hidden", "--test-window=front"});
  auto events = events_in_trace();
  const auto click = std::find(events.begin(), events.end(), "notification.click");
  ASSERT_NE(click, events.end());
  EXPECT_EQ(std::vector<std::string>(click, events.end()),
            (std::vector<std::string>{"notification.click", "window.show", "window.hide", "window.test", "window.show",
                                      "window.test"}));
  const auto tests = trace_records("window.test");
  ASSERT_EQ(tests.size(), 2u);
  EXPECT_EQ(tests[0].at("state"), "closed");
  EXPECT_EQ(tests[1].at("state"), "front");
}

TEST_F(LaunchArgs, TestWindowActsOnTheMainWindowAndTracesOnlyTheThreeStates) {
  launch_tracing();
  // Taken first, so the check after it counts only the show caused by this launch.
  const int shows = main_window().shows;
  second_launch({"--test-window=front"});
  // Shown once: the test switch keeps the second launch from showing it again.
  EXPECT_EQ(main_window().shows, shows + 1);
  EXPECT_EQ(trace_records("window.show").size(), 1u);

  second_launch({"--test-window=minimized"});
  EXPECT_TRUE(main_window().minimized);

  second_launch({"--test-window=closed"});
  EXPECT_FALSE(main_window().visible);
  EXPECT_EQ(trace_records("window.test").size(), 3u);

  CapturedLog log;
  // State names are case-sensitive: "Front" is only warned about, leaving the window hidden and
  // adding no trace record.
  second_launch({"--test-window=Front"});
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::window", "--test-window: unknown state Front"))
      << log.text();
  EXPECT_FALSE(main_window().visible);
  EXPECT_EQ(trace_records("window.test").size(), 3u);
}

TEST_F(LaunchArgs, TestBadgeSetsTheTotalAndTheBreakdownOrWarnsAndKeepsThem) {
  launch();
  using Breakdown = std::optional<state::UnreadBreakdown>;
  // One count sets the total with no breakdown; two set both, the total being their sum capped at
  // the 32-bit maximum, so 4294967295 and 1 give 4294967295. "2,x,3" counts as two because the "x"
  // piece is skipped.
  const struct {
    const char* value;
    std::uint32_t total;
    Breakdown breakdown;
  } set[] = {
      {"5", 5, std::nullopt},
      {"2,3", 5, state::UnreadBreakdown{2, 3}},
      {" 2 , 3 ", 5, state::UnreadBreakdown{2, 3}},
      {"2,x,3", 5, state::UnreadBreakdown{2, 3}},
      {"4294967295,1", kMax, state::UnreadBreakdown{kMax, 1}},
      {"4294967295,4294967295", kMax, state::UnreadBreakdown{kMax, kMax}},
  };
  for (const auto& c : set) {
    SCOPED_TRACE(c.value);
    read_args({std::string("--test-badge=") + c.value});
    EXPECT_EQ(state()->unread_count.get(), c.total);
    EXPECT_EQ(state()->unread_breakdown.get(), c.breakdown);
  }

  // A known breakdown of 7 and 8, total 15, is set first, so each refused value can be seen to
  // leave it unchanged.
  read_args({"--test-badge=7,8"});
  // "1,2,3" parses to three counts yet is refused, since only one or two are taken; "" and "-1"
  // parse to none.
  for (const char* value : {"1,2,3", "", "-1"}) {
    SCOPED_TRACE(value);
    CapturedLog log;
    read_args({std::string("--test-badge=") + value});
    EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links",
                       std::string("--test-badge: expected <count> or <needsHuman>,<waiting>, got ") + value))
        << log.text();
    EXPECT_EQ(state()->unread_count.get(), 15u);
    EXPECT_EQ(state()->unread_breakdown.get(), (Breakdown{state::UnreadBreakdown{7, 8}}));
  }
}

TEST_F(LaunchArgs, TestClickRoutesAPathOrAConversationWithItsSender) {
  launch();
  // A value starting with "/" is navigated to; any other is a conversation id with the sender
  // after the first comma only, so "c1,wa:1,x" has sender "wa:1,x". Sender "u:9" gives the
  // fallback route "/messenger/c1", the others "/inbox/c1".
  const struct {
    const char* value;
    std::string script_part;
  } cases[] = {
      {"/inbox", navigation_to("/inbox")},
      {"c1", R"(b.openConversation("c1", null) : b.navigate("/inbox/c1"))"},
      {"c1,u:9", R"(b.openConversation("c1", "u:9") : b.navigate("/messenger/c1"))"},
      {"c1,wa:1,x", R"(b.openConversation("c1", "wa:1,x") : b.navigate("/inbox/c1"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    read_args({std::string("--test-click=") + c.value});
    ASSERT_FALSE(evaluated_in_main().empty());
    EXPECT_NE(evaluated_in_main().back().find(c.script_part), std::string::npos) << evaluated_in_main().back();
  }

  const auto before = evaluated_in_main().size();
  // An empty id, alone or before a sender, is refused with a warning.
  for (const char* value : {"", ",wa:1"}) {
    SCOPED_TRACE(value);
    CapturedLog log;
    read_args({std::string("--test-click=") + value});
    EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::links", "open_conversation: refused ")) << log.text();
  }
  // Refused clicks evaluate nothing in the main window.
  EXPECT_EQ(evaluated_in_main().size(), before);
}

TEST_F(LaunchArgs, TestPushTokenWritesThePrettyViewForTheOwnerOnly) {
  launch();
  const auto file = root_ / "push.json";
  // Longer earlier content and read bits for group and others show that the write replaces the
  // whole file and narrows its mode.
  std::ofstream(file) << "an older and longer content";
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, fs::perm_options::replace);

  CapturedLog log;
  second_launch({"--test-push-token=" + file.string()});
  // A pretty view with a two-space indent and no final line break; the mode is then exactly owner
  // read and write.
  EXPECT_EQ(read_file(file), "{\n  \"state\": \"unavailable\"\n}");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(logged(log.text(), "INFO", "quillmore_desktop_lib::push", "push: registration written to " + file.string()))
      << log.text();

  // A later launch writes the running instance's current state, every field on its own line.
  state()->push_state.set(push::Registered{"ab\"01", "sandbox"});
  second_launch({"--test-push-token=" + file.string()});
  // The token's quote is escaped, and bundleId is the app's configured identifier.
  EXPECT_EQ(read_file(file), "{\n  \"state\": \"registered\",\n  \"token\": \"ab\\\"01\",\n  \"bundleId\": \"" +
                                 handle().config().identifier + "\",\n  \"environment\": \"sandbox\"\n}");
  state()->push_state.set(push::Failed{"no network"});
  second_launch({"--test-push-token=" + file.string()});
  EXPECT_EQ(read_file(file), "{\n  \"state\": \"failed\",\n  \"error\": \"no network\"\n}");

  // An empty path and one in a missing directory both give a warning whose text continues past
  // "cannot write <path>: " with a reason.
  for (const std::string& path : {std::string(), (root_ / "missing" / "push.json").string()}) {
    SCOPED_TRACE(path);
    CapturedLog failed;
    second_launch({"--test-push-token=" + path});
    EXPECT_NE(failed.text().find("WARN"), std::string::npos) << failed.text();
    EXPECT_NE(log_line(failed.text(), "push: cannot write " + path + ": "), "") << failed.text();
  }
}

// A FIFO would hold the launch (and every launch queued behind it) until someone reads it, and a
// link would send the token somewhere else: what is not a plain file is refused at once, and
// nothing is written into it or behind it.
TEST_F(LaunchArgs, TestPushTokenRefusesWhatIsNotAPlainFileWithoutWaiting) {
  launch();
  const auto lonely_fifo = root_ / "push.fifo";
  const auto read_fifo = root_ / "read.fifo";
  ASSERT_EQ(::mkfifo(lonely_fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(read_fifo.c_str(), 0600), 0);
  // With O_NONBLOCK the read side opens at once without a writer; this FIFO then has a reader, so
  // a writer's open would not wait and only the launch's own check can refuse it.
  const int reader = ::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto target = root_ / "elsewhere.json";
  std::ofstream(target) << "what was there";
  const auto link = root_ / "push-link.json";
  // The link points to an existing file whose content must survive.
  fs::create_symlink(target, link);

  for (const auto& path : {lonely_fifo, read_fifo, link}) {
    SCOPED_TRACE(path.string());
    CapturedLog log;
    // Run on another thread so that a launch blocked opening a FIFO holds up only that thread,
    // with kWaitGuard bounding the wait.
    auto handled = std::async(std::launch::async, [&] { second_launch({"--test-push-token=" + path.string()}); });
    if (handled.wait_for(kWaitGuard) != std::future_status::ready) {
      // A reader lets the blocked open go on, so that the test fails rather than hangs.
      const int unblock = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      handled.wait();
      if (unblock >= 0) ::close(unblock);
      ADD_FAILURE() << "the launch waited for a reader";
    }
    EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::push",
                       "push: cannot write " + path.string() + ": not a regular file"))
        << log.text();
  }
  char byte = 0;
  // A non-blocking read returns 0 or -1 when nothing was written, so a byte here means the token
  // reached the FIFO.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the FIFO's reader got the token";
  ::close(reader);
  // The target keeps its content, so the link was not followed.
  EXPECT_EQ(read_file(target), "what was there");
  // The FIFO was not replaced by a file.
  EXPECT_TRUE(fs::is_fifo(lonely_fifo));
}

// Capabilities belong to a thread: only the calling one loses this one.
bool drop_own_capability(int capability) {
  // Version 3 with pid 0 reads and writes the sets of the calling thread, two 32-bit words per
  // set; CAP_TO_INDEX and CAP_TO_MASK pick the word and the bit.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Only the effective bit is cleared; the permitted and inheritable sets are written back as
  // read.
  data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
  // False when either call fails; a failed capget returns before anything is changed.
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Someone else's file that anyone may write: this process can fill it but not make it private,
// and a token must not sit where others can read it, so the file keeps what it held.
TEST_F(LaunchArgs, TestPushTokenLeavesAFileItCannotMakePrivateAsItWas) {
  // Giving a file to another user with chown needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  launch();
  const auto file = root_ / "theirs.json";
  std::ofstream(file) << "their content";
  if (::chown(file.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand a file to another user here";
  // Mode 0666: others may write, so the launch can open the file, but only the owner, or a holder
  // of CAP_FOWNER, may change its mode.
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                      fs::perms::others_read | fs::perms::others_write;
  fs::permissions(file, shared, fs::perm_options::replace);

  CapturedLog log;
  bool dropped = false;
  // The capability is dropped and the launch run on a fresh thread, so the test's own thread keeps
  // CAP_FOWNER; join ends it before any check.
  std::thread([&] {
    // Without it, root cannot change the mode of a file it does not own, like any other user.
    dropped = drop_own_capability(CAP_FOWNER);
    if (dropped) second_launch({"--test-push-token=" + file.string()});
  }).join();
  // Checked only after the join, since the flag is set on the other thread.
  if (!dropped) GTEST_SKIP() << "cannot give up CAP_FOWNER here";
  // The content and the shared mode stay as they were, and the warning ends in the system's text
  // for EPERM.
  EXPECT_EQ(read_file(file), "their content");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, shared);
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::push",
                     "push: cannot write " + file.string() + ": Operation not permitted"))
      << log.text();
}

TEST_F(LaunchArgs, ASecondLaunchBringsTheWindowForwardUnlessATestSwitchWasGiven) {
  launch();
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> scripts;  // evaluated in the main window
    bool shown;
  } cases[] = {
      {{"quillmore://inbox"}, {navigation_to("/inbox")}, true},
      {{"quillmore-dev://inbox/7"}, {navigation_to("/inbox/7")}, true},
      {{"https://example.com/inbox"}, {}, true},
      {{"other://inbox"}, {}, true},
      {{}, {}, true},
      {{"--hidden", "--test-push-register"}, {}, true},
      {{"--sound-name=ping"}, {}, false},
      {{"--open=/inbox"}, {}, false},
      {{"https://example.com/", "--test-badge=nothing"}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    read_args({"--test-window=closed"});
    const auto before = evaluated_in_main().size();
    second_launch(c.args);
    const auto all = evaluated_in_main();
    // Only scripts from this launch are compared: those after the count taken before it.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.scripts);
    EXPECT_EQ(main_window().visible, c.shown);
  }
}

TEST_F(LaunchArgs, AHandOverBeforeSetupHasReadItsOwnArgumentsIsDroppedAndTheProcessGoesOn) {
  // Built but not run, so setup has not read its own arguments yet.
  auto built = build();
  ASSERT_TRUE(built) << built.error();
  CapturedLog log;
  // The whole list is dropped with one warning; the absent token file shows nothing was acted on,
  // and the process keeps running.
  second_instance_handler(built->handle(),
                          {kProgram, "--test-badge=3", "--test-window=front", "--test-click=/inbox", "quillmore://inbox",
                           "--test-push-token=" + (root_ / "early.json").string()},
                          "/");
  EXPECT_TRUE(logged(log.text(), "WARN", "quillmore_desktop_lib::window",
                     "second launch before setup finished: its arguments are dropped"))
      << log.text();
  EXPECT_FALSE(fs::exists(root_ / "early.json"));
  EXPECT_EQ(driver().process_end_code(), std::nullopt);

  // Once run, setup has read its arguments and a later hand-over is handled, as the badge count of
  // 3 shows.
  built->run(window::run_event_handler);
  app_.emplace(std::move(built).value());
  second_launch({"--test-badge=3"});
  EXPECT_EQ(state()->unread_count.get(), 3u);
  EXPECT_EQ(driver().process_end_code(), std::nullopt);
}

// The test notification goes to the stand-in's notification centre, which keeps its open path.
class TestNotification : public InABundle<LaunchArgs> {};

TEST_F(TestNotification, ShowsTwoSecondsLaterWithTheFirstOpenAndSoundName) {
  launch_tracing();
  CapturedLog log;
  // Whatever else sleeps on the clock has gone to sleep first.
  ASSERT_TRUE(driver().run_until_idle());
  ASSERT_TRUE(background_loops_asleep());
  // Counted before the launch, so the notification's two-second wait shows up as the one new
  // sleeper.
  const auto sleepers = clock->sleepers();
  second_launch({"--open=/inbox", "--test-notification", "--sound-name=ping.wav", "--open=/other", "--test-badge=4"});
  // The arguments behind it are not kept waiting.
  EXPECT_EQ(state()->unread_count.get(), 4u);
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers + 1));
  // 1999 ms is one short of the delay, so no request yet; the final millisecond releases it.
  clock->advance(std::chrono::milliseconds(1999));
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_TRUE(centre().requests().empty());

  clock->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(driver().run_until_idle());
  const auto requests = centre().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].content.title, "Test notification");
  EXPECT_EQ(requests[0].content.body, "If you can read this, notifications work.");
  // The sound comes from "--sound-name".
  EXPECT_EQ(requests[0].content.sound, "ping.wav");
  // Only the first "--open" goes into the notification, nested under "quillmore"; "/other" is
  // ignored.
  EXPECT_EQ(requests[0].content.user_info, (json::Json{{"quillmore", {{"path", "/inbox"}}}}));
  EXPECT_TRUE(logged(wait_for_log(log, "test notification shown"), "INFO", "quillmore_desktop_lib::links",
                     "test notification shown: true"))
      << log.text();
  const auto traced = trace_records("test-notification");
  ASSERT_EQ(traced.size(), 1u);
  // The trace marks the notification as shown and as coming from the shell.
  EXPECT_EQ(traced[0].at("shown"), true);
  EXPECT_EQ(traced[0].at("src"), "shell");
}

TEST_F(TestNotification, GivenTwiceItShowsTwoNotifications) {
  launch();
  // Whatever else sleeps on the clock has gone to sleep first.
  ASSERT_TRUE(driver().run_until_idle());
  ASSERT_TRUE(background_loops_asleep());
  const auto sleepers = clock->sleepers();
  second_launch({"--test-notification", "--test-notification"});
  // Each switch starts its own two-second wait, so two new sleepers appear and one advance
  // releases both.
  ASSERT_TRUE(clock->wait_for_sleepers(sleepers + 2));
  clock->advance(std::chrono::seconds(2));
  ASSERT_TRUE(driver().run_until_idle());
  const auto requests = centre().requests();
  ASSERT_EQ(requests.size(), 2u);
  // With no "--sound-name" the default sound is used, and with no "--open" the user info is an
  // empty object.
  EXPECT_EQ(requests[0].content.sound, "notification.wav");
  EXPECT_EQ(requests[0].content.user_info, json::Json::object());
}

}  // namespace
}  // namespace quillmore::testing
