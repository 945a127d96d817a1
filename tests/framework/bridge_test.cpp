// The page-command bridge: the permission check before the handler, the framework's refusal and
// not-found answers, responders that answer exactly once, and the argument readers.

#include <thread>

#include "framework/plugins/opener/plugin_opener.h"
#include "framework/plugins/os/plugin_os.h"
#include "support/framework_test_support.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// The handler knows "greet", "twice", "drop", "later" and "echo"; "unknown" is allowed but unknown
// to it.
class BridgeTest : public ::testing::Test {
 protected:
  // The handler records every call as "command@window" before acting. It returns true when it took
  // the command and false to let the framework answer "not found".
  BridgeTest()
      : app([this](AppBuilder& b) {
              b.plugin(std::make_shared<OpenerPlugin>())
                  .plugin(std::make_shared<OsPlugin>())
                  .invoke_handler([this](const AppHandle&, const Window& window, Invoke& call) {
                    handled.push_back(call.command + "@" + window.label());
                    // The comma operator answers first and then returns true.
                    if (call.command == "greet") return call.responder.resolve("hi"), true;
                    if (call.command == "twice") {
                      // Each answer call's result is stored, so the test can see that only the
                      // first one took effect.
                      first = call.responder.resolve(1);
                      second = call.responder.resolve(2);
                      third = call.responder.reject("late");
                      return true;
                    }
                    // Returns without answering; the framework then rejects with "command drop was
                    // not answered" once the responder is gone.
                    if (call.command == "drop") return true;
                    // Copies and serialises the data as commands do: recursive code over the value.
                    if (call.command == "echo") return call.responder.resolve(call.arg<json::Json>("data").value()), true;
                    if (call.command == "later") {
                      // A copy of the responder goes to a detached thread, so the answer arrives
                      // after the handler has returned.
                      std::thread([responder = call.responder] { responder.resolve("from a thread"); }).detach();
                      return true;
                    }
                    return false;
                  });
            },
            test::test_context({"greet", "twice", "drop", "later", "echo", "unknown"})) {
    // The two windows are opened after run(); "print" is granted nothing, which the permission
    // cases rely on.
    app.run();
    EXPECT_TRUE(WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).build().ok());
    EXPECT_TRUE(WindowBuilder(app.handle(), "print", WindowUrl::app("index.html")).build().ok());
  }

  std::vector<std::string> handled;
  // second and third start true, so passing requires the handler to overwrite them with false.
  bool first = false, second = true, third = true;
  // app is declared after the fields its handler writes, so they are built before it and destroyed
  // after it.
  TestApp app;
};

TEST_F(BridgeTest, ThePermissionTableJudgesTheCallingWindowAndFrame) {
  struct Case {
    const char* window;
    const char* frame;
    bool main_frame;
    bool allowed;
  };
  const Case cases[] = {
      {"main", "https://app.example/inbox", true, true},
      {"main", "https://app.example:443/x?y=1", true, true},
      {"main", "quillmore-app://localhost/index.html", true, true},
      {"main", "http://app.example/", true, false},        // plain http is another origin
      {"main", "https://evil.example/", true, false},      // a foreign page in the main window
      {"main", "https://sub.app.example/", true, false},   // a subdomain is not the host
      {"main", "https://evil.example/frame", false, false},  // a foreign frame inside the dashboard
      {"main", "https://app.example/frame", false, true},    // the dashboard's own frame
      {"print", "https://app.example/", true, false},      // another window, whatever its page
      {"print", "quillmore-app://localhost/index.html", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.frame);
    handled.clear();
    // The arguments are window label, command, args, frame URL, and whether the frame is the
    // window's main frame.
    auto answer = app.driver.invoke(c.window, "greet", json::Json::object(), c.frame, c.main_frame);
    if (c.allowed) {
      EXPECT_TRUE(answer.ok);
      EXPECT_EQ(answer.value, "hi");
      EXPECT_EQ(handled, std::vector<std::string>{std::string("greet@") + c.window});
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, "Command greet not allowed by ACL");
      EXPECT_TRUE(handled.empty()) << "a refused command reached the handler";
    }
  }
}

// "secret" is absent from the grant list, so it is refused before the handler. "unknown" is
// granted, so it reaches the handler, which returns false, and the framework answers not found.
TEST_F(BridgeTest, CommandsOutsideTheTableAreRefusedAndUnknownAllowedOnesAreNotFound) {
  auto refused = app.driver.invoke("main", "secret", {}, "https://app.example/");
  EXPECT_EQ(refused.error, "Command secret not allowed by ACL");
  EXPECT_TRUE(handled.empty());

  auto unknown = app.driver.invoke("main", "unknown", {}, "https://app.example/");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "Command unknown not found");
  EXPECT_EQ(handled, std::vector<std::string>{"unknown@main"});
}

// Plugin commands are checked against the same table: "plugin:os|platform" is granted, while
// "arch" and "open_url" are not.
TEST_F(BridgeTest, FrameworkCommandsPassTheSameCheck) {
  auto platform = app.driver.invoke("main", "plugin:os|platform", {}, "https://app.example/");
  EXPECT_TRUE(platform.ok);
  EXPECT_EQ(platform.value, "linux");

  // Granted nowhere: the opener's command never opens anything for a page.
  auto open = app.driver.invoke("main", "plugin:opener|open_url", {{"url", "https://evil.example/"}},
                                "https://app.example/");
  EXPECT_EQ(open.error, "Command plugin:opener|open_url not allowed by ACL");
  auto arch = app.driver.invoke("main", "plugin:os|arch", {}, "https://app.example/");
  EXPECT_EQ(arch.error, "Command plugin:os|arch not allowed by ACL");
  // An empty opened list shows that the refused open_url had no side effect.
  EXPECT_TRUE(app.driver.opened_urls().empty());
}

// Arguments whose "data" nests `depth` arrays inside the object, so depth + 1 levels in all.
std::string nested_data(std::size_t depth) {
  // For example, depth 2 gives {"data":[[]]}: the object plus two arrays makes three levels.
  return "{\"data\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(BridgeTest, ArgumentsNestedTooDeeplyAreRefusedBeforeAnythingReadsThem) {
  // nested_data(kMaxInvokeArgsDepth - 1) is exactly kMaxInvokeArgsDepth levels and is accepted;
  // one more array exceeds the limit named in this message.
  const std::string refusal = "invalid args for command `echo`: nested deeper than 128 levels";
  struct Case {
    std::string args;
    const char* frame;
    std::optional<std::string> error;  // nullopt: echoed back
  };
  const Case cases[] = {
      {nested_data(kMaxInvokeArgsDepth - 1), "https://app.example/", std::nullopt},
      {nested_data(kMaxInvokeArgsDepth), "https://app.example/", refusal},
      {nested_data(100000), "https://app.example/", refusal},
      // Refused for its depth before the permission check, from wherever it comes.
      {nested_data(100000), "https://evil.example/", refusal},
      // Brackets inside strings, escaped quotes included, are text and count for nothing.
      {"{\"data\":[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]}", "https://app.example/",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 40) + " from " + c.frame);
    handled.clear();
    // invoke_text sends raw JSON text, so the depth check applies to the text as received.
    auto answer = app.driver.invoke_text("main", "echo", c.args, c.frame);
    if (c.error) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.error, *c.error);
      EXPECT_TRUE(handled.empty());
    } else {
      ASSERT_TRUE(answer.ok) << answer.error;
      // Wrapping the echoed value back into the object must give the input byte for byte, so the
      // serialised output matches the compact input exactly.
      EXPECT_EQ("{\"data\":" + answer.json_text() + "}", c.args);
    }
  }
}

// Only the first resolve returns true and sets the answer to 1; the second resolve and the reject
// return false and change nothing.
TEST_F(BridgeTest, AResponderAnswersExactlyOnce) {
  auto answer = app.driver.invoke("main", "twice", {}, "https://app.example/");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, 1);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(third);
}

TEST_F(BridgeTest, AResponderDroppedUnansweredRejectsAndOneKeptAnswersLater) {
  auto dropped = app.driver.invoke("main", "drop", {}, "https://app.example/");
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.error, "command drop was not answered");

  auto later = app.driver.invoke("main", "later", {}, "https://app.example/");
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.value, "from a thread");
}

// --- argument readers --------------------------------------------------------------------------------

Invoke call_with(json::Json args) {
  // The responder is given nullptr; these tests only read arguments and never answer.
  return Invoke{"set_badge", std::move(args), acl::Caller{}, Responder("set_badge", nullptr)};
}

// Each error reads "invalid args `key` for command `cmd`: " plus a reason. A u32 accepts 0 through
// 4294967295, so -1 and 4294967296 are out of range. 1.5, "5" and null are wrong types and are not
// coerced.
TEST(InvokeArgsTest, RequiredArgumentsMustBePresentAndOfTheirType) {
  struct Case {
    json::Json args;
    std::string error;  // empty: reads 5
  };
  const Case cases[] = {
      {{{"count", 5}}, ""},
      {json::Json::object(),
       "invalid args `count` for command `set_badge`: command set_badge missing required key count"},
      {{{"count", -1}}, "invalid args `count` for command `set_badge`: invalid value: integer `-1`, expected u32"},
      {{{"count", 1.5}}, "invalid args `count` for command `set_badge`: invalid type: floating point `1.5`, expected u32"},
      {{{"count", 4294967296ull}},
       "invalid args `count` for command `set_badge`: invalid value: integer `4294967296`, expected u32"},
      {{{"count", "5"}}, "invalid args `count` for command `set_badge`: invalid type: string \"5\", expected u32"},
      {{{"count", nullptr}}, "invalid args `count` for command `set_badge`: invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto count = call_with(c.args).arg<std::uint32_t>("count");
    if (c.error.empty()) {
      ASSERT_TRUE(count.ok()) << count.error();
      EXPECT_EQ(*count, 5u);
    } else {
      ASSERT_FALSE(count.ok());
      EXPECT_EQ(count.error(), c.error);
    }
  }
  // The top of the u32 range, 4294967295, is still read back intact.
  EXPECT_EQ(call_with({{"count", 4294967295ull}}).arg<std::uint32_t>("count").value(), 4294967295u);
}

// For an optional type, null and a missing key both read as nullopt, but a value of another type
// is still an error. json::Json reads a missing key as null.
TEST(InvokeArgsTest, OptionalArgumentsMayBeAbsentOrNullButNotOfAnotherType) {
  auto args = call_with({{"force", nullptr}, {"sound", true}, {"url", 3}});
  EXPECT_EQ(args.arg<std::optional<bool>>("force").value(), std::nullopt);
  EXPECT_EQ(args.arg<std::optional<bool>>("missing").value(), std::nullopt);
  EXPECT_EQ(args.arg<std::optional<bool>>("sound").value(), std::optional<bool>(true));
  auto url = args.arg<std::optional<std::string>>("url");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "invalid args `url` for command `set_badge`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(args.arg<json::Json>("missing").value(), nullptr);
  EXPECT_EQ(args.arg<json::Json>("sound").value(), true);
}

}  // namespace
}  // namespace quillmore::framework
