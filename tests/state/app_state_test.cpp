#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "framework/headless/driver.h"
#include "permission/permission_state.h"
#include "push/push_state.h"
#include "state/app_state.h"
#include "state/guarded.h"
#include "state/once_cell.h"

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

TEST(Guarded, LockedAccessCopiesAndTake) {
  Guarded<std::optional<std::string>> pending;
  EXPECT_EQ(pending.take(), std::nullopt);
  pending.set("first");
  pending.set("second");  // a newer one replaces the older
  EXPECT_EQ(pending.get(), "second");
  { **pending.lock() += "!"; }
  EXPECT_EQ(pending.take(), "second!");
  EXPECT_EQ(pending.get(), std::nullopt);
}

TEST(Guarded, UpdatesUnderTheLockAreNotLost) {
  Guarded<std::uint32_t> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) ++*count.lock();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.get(), 80000u);
}

TEST(OnceCell, KeepsTheFirstValue) {
  OnceCell<std::string> cell;
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_TRUE(cell.set("first"));
  const std::string* held = cell.get();
  EXPECT_FALSE(cell.set("second"));
  ASSERT_EQ(cell.get(), held);
  EXPECT_EQ(*held, "first");
  cell.reset_for_tests();
  EXPECT_EQ(cell.get(), nullptr);
  EXPECT_EQ(*held, "first");  // still alive for whoever held it
}

TEST(PermissionState, OneByteWithItsNames) {
  const struct {
    permission::PermissionState state;
    int byte;
    const char* name;
  } cases[] = {{permission::PermissionState::granted, 0, "granted"},
               {permission::PermissionState::default_, 1, "default"},
               {permission::PermissionState::denied, 2, "denied"},
               {permission::PermissionState::silent, 3, "silent"},
               {permission::PermissionState::unknown, 4, "unknown"}};
  static_assert(sizeof(permission::PermissionState) == 1);
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.state), c.byte);
    EXPECT_EQ(permission::permission_name(c.state), c.name);
  }
}

TEST(PushState, EqualityComparesTheVariantAndItsTexts) {
  using namespace push;
  EXPECT_EQ(PushState{Pending{}}, PushState{Pending{}});
  EXPECT_NE(PushState{Pending{}}, PushState{Unavailable{}});
  EXPECT_EQ(PushState(Registered{"ab01", "sandbox"}), PushState(Registered{"ab01", "sandbox"}));
  EXPECT_NE(PushState(Registered{"ab01", "sandbox"}), PushState(Registered{"ab01", "production"}));
  EXPECT_NE(PushState(Failed{"x"}), PushState(Failed{"y"}));
}

}  // namespace
}  // namespace quillmore::state
