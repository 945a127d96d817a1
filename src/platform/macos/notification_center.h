#pragma once
// UNUserNotificationCenter as the shell uses it: the current centre, its delegate, its
// authorization settings and requests, and notification requests with content, sound and user
// information. Tests set what the system answers and drive the delegate's methods as the system
// would (a notification about to be presented, a click on one).
//
// Completion handlers run on the centre's own queue thread, as the system's do, unless a test
// holds them back (set_completion_mode) to run them when it chooses.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "platform/macos/objc_runtime.h"

namespace quillmore::platform::macos {

// UNAuthorizationStatus
enum class AuthorizationStatus : int { not_determined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };
// UNNotificationSetting
enum class NotificationSetting : int { not_supported = 0, disabled = 1, enabled = 2 };
// UNAlertStyle
enum class AlertStyle : int { none = 0, banner = 1, alert = 2 };

// UNAuthorizationOptions bits.
inline constexpr unsigned kAuthorizationBadge = 1;
inline constexpr unsigned kAuthorizationSound = 2;
inline constexpr unsigned kAuthorizationAlert = 4;
// UNNotificationPresentationOptions bits.
inline constexpr unsigned kPresentationBadge = 1;
inline constexpr unsigned kPresentationSound = 2;
inline constexpr unsigned kPresentationAlert = 4;
inline constexpr unsigned kPresentationList = 8;
inline constexpr unsigned kPresentationBanner = 16;

struct NotificationSettings {
  AuthorizationStatus authorization_status = AuthorizationStatus::not_determined;
  NotificationSetting alert_setting = NotificationSetting::enabled;
  AlertStyle alert_style = AlertStyle::banner;
};

struct NSError {
  std::string localized_description;
};

// UNMutableNotificationContent. The user information is an NSDictionary: JSON objects stand for
// dictionaries and JSON strings for NSString; any other value is some other kind of object.
struct NotificationContent {
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // [UNNotificationSound soundNamed:]; none: silent
  json::Json user_info = json::Json::object();
};

// UNNotificationRequest without a trigger (delivered at once).
struct NotificationRequest {
  std::string identifier;
  NotificationContent content;
};

// What stands behind the centre in an installed copy: the desktop's notification service
// (notification_service.h). Without one, requests are only recorded, as the tests want.
class NotificationDelivery {
 public:
  virtual ~NotificationDelivery() = default;
  // Hands the request on; `done` receives the verdict later, on any thread.
  virtual void deliver(const NotificationRequest& request, std::function<void(std::optional<NSError>)> done) = 0;
};

// Where an installed copy's settings come from: the desktop (desktop_notification_settings.h).
// Without one, the settings and answers are those the tests set.
class NotificationSettingsSource {
 public:
  virtual ~NotificationSettingsSource() = default;
  // Both may block; the centre calls them on its queue thread.
  virtual NotificationSettings read() = 0;
  // Asks for permission; whether it was granted.
  virtual bool authorize() = 0;
};

struct UNNotification {
  NotificationRequest request;
};

struct UNNotificationResponse {
  UNNotification notification;
  std::string action_identifier = "com.apple.UNNotificationDefaultActionIdentifier";
};

class UNUserNotificationCenter;

// The delegate protocol's selectors. Each method receives three arguments:
//   willPresent: UNUserNotificationCenter*, UNNotification, std::function<void(unsigned options)>
//   didReceive:  UNUserNotificationCenter*, UNNotificationResponse, std::function<void()>
inline constexpr std::string_view kWillPresentSelector = "userNotificationCenter:willPresentNotification:withCompletionHandler:";
inline constexpr std::string_view kDidReceiveSelector =
    "userNotificationCenter:didReceiveNotificationResponse:withCompletionHandler:";

class UNUserNotificationCenter {
 public:
  // [UNUserNotificationCenter currentNotificationCenter]. In an installed copy it is backed by the
  // desktop's notification service from its first use on.
  static UNUserNotificationCenter& current();

  UNUserNotificationCenter();
  ~UNUserNotificationCenter();

  // The delegate is held strongly here (the shell never releases its one instance anyway).
  void set_delegate(Id delegate);
  Id delegate() const;

  void get_notification_settings(std::function<void(NotificationSettings)> completion);
  void request_authorization(unsigned options, std::function<void(bool granted, std::optional<NSError> error)> completion);
  void add_notification_request(NotificationRequest request, std::function<void(std::optional<NSError> error)> completion);

  // --- what tests set ---------------------------------------------------------------------
  void set_settings(NotificationSettings settings);
  NotificationSettings settings() const;
  // How the next authorization requests are answered; a grant also turns the settings'
  // status to authorized, a refusal to denied.
  void set_authorization_answer(bool granted, std::optional<NSError> error = std::nullopt);
  // The error that adding a request answers with (nullopt: success).
  void set_add_error(std::optional<NSError> error);
  // Requests that are not refused by set_add_error go on to this delivery, whose verdict is the
  // completion's (nullptr: recorded only).
  void set_delivery(std::shared_ptr<NotificationDelivery> delivery);
  // Settings and authorization answers read from this source (nullptr: those set here).
  void set_settings_source(std::shared_ptr<NotificationSettingsSource> source);

  enum class CompletionMode { queue_thread, held };
  void set_completion_mode(CompletionMode mode);
  // Runs the held completions (in order); the count.
  std::size_t run_held_completions();
  // Real time: waits until the queue thread has run every completion handed to it so far.
  void drain();

  // --- what tests read --------------------------------------------------------------------
  std::vector<NotificationRequest> requests() const;
  std::vector<unsigned> authorization_requests() const;  // the options of each
  std::size_t settings_queries() const;

  // --- the system's side of the delegate --------------------------------------------------
  // Asks the delegate how to present the notification; the options it answered with, or nullopt
  // when there is no delegate, it does not implement the method, or it did not answer.
  std::optional<unsigned> present(const NotificationRequest& request);
  // A click on the notification: calls the delegate's didReceive method on the calling thread;
  // true when the delegate called its completion handler.
  bool click(const NotificationRequest& request);

  // Forgets the delegate, settings (and their source), answers, requests and held completions.
  void reset();

 private:
  void complete(std::function<void()> completion);

  struct Queue;
  mutable std::mutex mutex_;
  Id delegate_;
  NotificationSettings settings_;
  bool grant_ = true;
  std::optional<NSError> authorization_error_;
  std::optional<NSError> add_error_;
  CompletionMode mode_ = CompletionMode::queue_thread;
  std::vector<std::function<void()>> held_;
  std::vector<NotificationRequest> requests_;
  std::vector<unsigned> authorization_requests_;
  std::size_t settings_queries_ = 0;
  std::shared_ptr<NotificationSettingsSource> settings_source_;
  std::unique_ptr<Queue> queue_;
  // Declared after the queue, so that it goes first: no verdict arrives once the queue is gone.
  std::shared_ptr<NotificationDelivery> delivery_;
};

}  // namespace quillmore::platform::macos
