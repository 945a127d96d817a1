// The object run time of the macOS stand-in: a class declared once with protocols and methods,
// instances that answer messages, and the refusals the shell's code relies on.

#include <gtest/gtest.h>

#include "platform/macos/objc_runtime.h"

namespace quillmore::platform::macos {
namespace {

class ObjcRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_runtime_for_tests(); }
  void TearDown() override {
    reset_runtime_for_tests();
    set_protocol_known("UNUserNotificationCenterDelegate", true);
  }
};

TEST_F(ObjcRuntimeTest, AClassIsDeclaredOnceWithItsProtocolsAndMethods) {
  Class* ns_object = objc_getClass("NSObject");
  ASSERT_NE(ns_object, nullptr);
  Class* delegate = objc_allocateClassPair(ns_object, "QuillmoreNotificationDelegate", 0);
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(objc_allocateClassPair(ns_object, "QuillmoreNotificationDelegate", 0), nullptr) << "declared twice";
  EXPECT_EQ(objc_getClass("QuillmoreNotificationDelegate"), nullptr) << "found before it was registered";

  const Protocol* protocol = objc_getProtocol("UNUserNotificationCenterDelegate");
  ASSERT_NE(protocol, nullptr);
  EXPECT_TRUE(class_addProtocol(delegate, protocol));
  EXPECT_TRUE(class_addProtocol(delegate, objc_getProtocol("NSObject")));
  std::vector<std::string> calls;
  EXPECT_TRUE(class_addMethod(
      delegate, "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:",
      [&](const Id&, std::vector<Value>& args) -> Value {
        calls.push_back(std::any_cast<std::string>(args.at(1)));
        return {};
      },
      "v@:@@@"));
  objc_registerClassPair(delegate);
  EXPECT_EQ(objc_getClass("QuillmoreNotificationDelegate"), delegate);
  EXPECT_TRUE(delegate->conforms_to(protocol));
  EXPECT_EQ(delegate->method_types("userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"),
            "v@:@@@");

  Id instance = class_createInstance(delegate);
  ASSERT_TRUE(instance);
  EXPECT_EQ(object_getClass(instance), delegate);
  EXPECT_TRUE(msg_send(instance, "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:",
                       {Value(), Value(std::string("response")), Value()}));
  EXPECT_EQ(calls, std::vector<std::string>{"response"});
  EXPECT_FALSE(msg_send(instance, "somethingElse:"));
  EXPECT_FALSE(msg_send(nullptr, "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:"));
}

TEST_F(ObjcRuntimeTest, AMethodTheClassHasAlreadyIsRefusedButAnAncestorsMayBeOverridden) {
  Class* base = objc_allocateClassPair(objc_getClass("NSObject"), "AppDelegate", 0);
  Imp nothing = [](const Id&, std::vector<Value>&) -> Value { return {}; };
  ASSERT_TRUE(class_addMethod(base, "application:didFailToRegisterForRemoteNotificationsWithError:", nothing, "v@:@@"));
  EXPECT_FALSE(class_addMethod(base, "application:didFailToRegisterForRemoteNotificationsWithError:", nothing, "v@:@@"));
  objc_registerClassPair(base);
  Class* derived = objc_allocateClassPair(base, "DerivedDelegate", 0);
  EXPECT_TRUE(class_addMethod(derived, "application:didFailToRegisterForRemoteNotificationsWithError:", nothing, "v@:@@"));
  objc_registerClassPair(derived);
  EXPECT_TRUE(responds_to_selector(class_createInstance(derived), "application:didFailToRegisterForRemoteNotificationsWithError:"));
  EXPECT_EQ(class_createInstance(objc_allocateClassPair(base, "Unregistered", 0)), nullptr);
}

TEST_F(ObjcRuntimeTest, AnUnknownProtocolIsNotFound) {
  EXPECT_EQ(objc_getProtocol("NoSuchProtocol"), nullptr);
  set_protocol_known("UNUserNotificationCenterDelegate", false);
  EXPECT_EQ(objc_getProtocol("UNUserNotificationCenterDelegate"), nullptr);
  set_protocol_known("UNUserNotificationCenterDelegate", true);
  EXPECT_NE(objc_getProtocol("UNUserNotificationCenterDelegate"), nullptr);
}

}  // namespace
}  // namespace quillmore::platform::macos
