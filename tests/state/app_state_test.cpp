#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "framework/headless/driver.h"
#include "state/app_state.h"
#include "state/permission_state.h"
#include "state/push_state.h"

namespace quillmore::state {
namespace {

config::Flavour flavour(std::string name) {
  return config::Flavour{std::move(name), *url::Url::parse("https://app.example"), {}};
}

TEST(AppStateRegistry, NothingBeforeRegistrationThenTheFirstValueForGood) {
  framework::headless::Driver driver;
  framework::AppBuilder builder;
  builder.args({"quillmore"}).environment([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  auto app = builder.build(driver.backend(), config::build_app_context(config::embedded_assets()));
  ASSERT_TRUE(app.ok()) << app.error();
  auto handle = app->handle();

  EXPECT_EQ(app_state(handle), nullptr);  // a fetch this early finds nothing and goes on
  auto first = std::make_shared<AppState>(flavour("prod"));
  EXPECT_TRUE(register_app_state(handle, first));
  EXPECT_FALSE(register_app_state(handle, std::make_shared<AppState>(flavour("dev"))));
  ASSERT_EQ(app_state(handle), first);
  EXPECT_EQ(app_state(handle)->config.flavour, "prod");
}

TEST(PermissionState, OneByteWithItsNames) {
  const struct {
    PermissionState state;
    int byte;
    const char* name;
  } cases[] = {{PermissionState::granted, 0, "granted"},
               {PermissionState::default_, 1, "default"},
               {PermissionState::denied, 2, "denied"},
               {PermissionState::silent, 3, "silent"},
               {PermissionState::unknown, 4, "unknown"}};
  static_assert(sizeof(PermissionState) == 1);
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.state), c.byte);
    EXPECT_EQ(permission_name(c.state), c.name);
  }
}

TEST(PushState, EqualityComparesTheVariantAndItsTexts) {
  EXPECT_EQ(PushState{Pending{}}, PushState{Pending{}});
  EXPECT_NE(PushState{Pending{}}, PushState{Unavailable{}});
  EXPECT_EQ(PushState(Registered{"ab01", "sandbox"}), PushState(Registered{"ab01", "sandbox"}));
  EXPECT_NE(PushState(Registered{"ab01", "sandbox"}), PushState(Registered{"ab01", "production"}));
  EXPECT_NE(PushState(Failed{"x"}), PushState(Failed{"y"}));
}

}  // namespace
}  // namespace quillmore::state
