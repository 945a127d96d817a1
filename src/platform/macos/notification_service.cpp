#include "platform/macos/notification_service.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/handover.h"
#include "desktop_notify/gio_ptr.h"
#include "desktop_notify/notify_call.h"
#include "desktop_notify/sender.h"
#include "log/log.h"
#include "platform/macos/bundle_info.h"
#include "platform/macos/desktop_notification_settings.h"

namespace quillmore::platform::macos {

namespace {

namespace dn = desktop_notify;
using dn::GErrorPtr;
using dn::GObjectPtr;
using dn::kDefaultAction;
using dn::kServiceInterface;
using dn::kServicePath;
// A service that never reports closing must not make the list grow without end; the oldest shown
// notification is forgotten first.
constexpr std::size_t kMaxShown = 1000;

struct GMainContextUnref {
  void operator()(GMainContext* context) const {
    if (context) g_main_context_unref(context);
  }
};
struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const {
    if (loop) g_main_loop_unref(loop);
  }
};

}  // namespace

base::Result<std::string> session_bus_address() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return std::string(address);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus", ec)) {
    GError* raw = nullptr;
    char* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    GErrorPtr error(raw);
    if (found) {
      std::string text(found);
      g_free(found);
      return text;
    }
    return base::error(error ? error->message : "no session bus address");
  }
  return base::error("no session bus, so no notification service");
}

namespace {

// Always queued, never run on the calling thread: g_main_context_invoke would run it at once on a
// thread that happens to acquire the idle context, before the connection exists.
void queue_on(GMainContext* context, GSourceFunc function, gpointer data) {
  base::hand_over(data);
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, function, data, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace

struct NotificationService::Impl {
  struct Delivery {
    Impl* impl;
    NotificationRequest request;
    std::function<void(std::optional<NSError>)> done;
  };
  struct Shown {
    std::string owner;  // the unique bus name that answered the Notify call
    NotificationRequest request;
    std::list<std::uint32_t>::iterator age;
  };

  UNUserNotificationCenter& center;
  NotificationServiceOptions options;
  std::unique_ptr<GMainContext, GMainContextUnref> context{g_main_context_new()};
  std::unique_ptr<GMainLoop, GMainLoopUnref> loop{g_main_loop_new(context.get(), FALSE)};
  std::thread thread;

  // Only the service's thread touches these.
  GObjectPtr<GDBusConnection> connection;
  std::unique_ptr<dn::Sender> sender;
  std::string unreachable;  // why there is no connection
  guint subscription = 0;
  bool stopping = false;

  mutable std::mutex mutex;  // guards what shown_count() reads
  std::map<std::uint32_t, Shown> shown;
  std::list<std::uint32_t> oldest_first;

  Impl(UNUserNotificationCenter& c, NotificationServiceOptions o) : center(c), options(std::move(o)) {}

  void run() {
    g_main_context_push_thread_default(context.get());
    connect();
    g_main_loop_run(loop.get());
    stopping = true;
    // Deliveries still waiting for the service's capabilities end here, with their verdict.
    sender.reset();
    if (connection) {
      if (subscription) g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
      g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    }
    // What is still queued (deliveries, answers to Notify calls) ends now, each with its verdict.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    connection.reset();
    g_main_context_pop_thread_default(context.get());
  }

  void connect() {
    std::string address = options.bus_address;
    if (address.empty()) {
      auto found = session_bus_address();
      if (!found) {
        unreachable = found.error();
        log::warn(kPlatformLogTarget, "notifications cannot be shown: {}", unreachable);
        return;
      }
      address = std::move(found).value();
    }
    GError* raw = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection.reset(g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &raw));
    GErrorPtr error(raw);
    if (!connection) {
      unreachable = error ? error->message : "cannot connect to the session bus";
      log::warn(kPlatformLogTarget, "notifications cannot be shown: {}", unreachable);
      return;
    }
    // Any sender: each signal is checked against the connection that answered for its notification.
    subscription = g_dbus_connection_signal_subscribe(connection.get(), nullptr, kServiceInterface, nullptr,
                                                      kServicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this,
                                                      nullptr);
    sender = std::make_unique<dn::Sender>(connection.get());
  }

  void post(Delivery* delivery) {
    if (stopping || !connection) {
      finish(delivery, NSError{stopping ? "the notification service's connection is closed" : unreachable});
      return;
    }
    const NotificationContent& content = delivery->request.content;
    dn::Notification notification{options.app_name, content.title, content.body, content.sound,
                                  options.desktop_entry, options.app_icon, true};
    // Answered on this thread's context, also when the connection closes at the end.
    sender->send(std::move(notification), [delivery](base::Result<dn::Shown> shown) {
      if (!shown) {
        finish(delivery, NSError{shown.error()});
        return;
      }
      delivery->impl->remember(shown->id, shown->owner, delivery->request);
      finish(delivery, std::nullopt);
    });
  }

  void remember(std::uint32_t id, std::string owner, const NotificationRequest& request) {
    std::lock_guard lock(mutex);
    forget_locked(id);
    oldest_first.push_back(id);
    shown.emplace(id, Shown{std::move(owner), request, std::prev(oldest_first.end())});
    if (shown.size() > kMaxShown) forget_locked(oldest_first.front());
  }

  void forget_locked(std::uint32_t id) {
    auto found = shown.find(id);
    if (found == shown.end()) return;
    oldest_first.erase(found->second.age);
    shown.erase(found);
  }

  // The request of a notification that `sender` may speak for; nothing for any other sender.
  std::optional<NotificationRequest> request_from(std::uint32_t id, const char* sender) {
    std::lock_guard lock(mutex);
    auto found = shown.find(id);
    if (found == shown.end() || found->second.owner.empty() || !sender || found->second.owner != sender) {
      return std::nullopt;
    }
    return found->second.request;
  }

  void signal(const char* sender, const char* name, GVariant* parameters) {
    std::string_view signal_name(name);
    if (signal_name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      std::uint32_t id = 0;
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      auto request = request_from(id, sender);
      if (!request) {
        log::debug(kPlatformLogTarget, "action on notification {} from {} ignored: not a notification it showed", id,
                   sender ? sender : "no sender");
        return;
      }
      if (std::string_view(action) != kDefaultAction) return;
      center.click(*request);
    } else if (signal_name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      std::uint32_t id = 0;
      std::uint32_t reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      if (!request_from(id, sender)) return;
      std::lock_guard lock(mutex);
      forget_locked(id);
    }
  }

  static void finish(Delivery* delivery, std::optional<NSError> verdict) {
    std::unique_ptr<Delivery> owned(delivery);
    if (owned->done) owned->done(std::move(verdict));
  }

  static gboolean on_post(gpointer data) {
    base::take_over(data);
    auto* delivery = static_cast<Delivery*>(data);
    delivery->impl->post(delivery);
    return G_SOURCE_REMOVE;
  }

  static void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* name,
                        GVariant* parameters, gpointer data) {
    static_cast<Impl*>(data)->signal(sender, name, parameters);
  }
};

NotificationService::NotificationService(UNUserNotificationCenter& center, NotificationServiceOptions options)
    : impl_(std::make_unique<Impl>(center, std::move(options))) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

NotificationService::~NotificationService() {
  // Queued behind the deliveries already handed over; a plain quit before the loop runs would be lost.
  queue_on(impl_->context.get(), [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, impl_->loop.get());
  impl_->thread.join();
}

void NotificationService::deliver(const NotificationRequest& request,
                                  std::function<void(std::optional<NSError>)> done) {
  auto* delivery = new Impl::Delivery{impl_.get(), request, std::move(done)};
  queue_on(impl_->context.get(), Impl::on_post, delivery);
}

std::size_t NotificationService::shown_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shown.size();
}

void attach_notification_service(UNUserNotificationCenter& center) {
  auto bundle = installed_bundle();
  if (!bundle) return;
  // packaging/install puts the program's icon into the icon theme under the desktop entry's name.
  center.set_delivery(std::make_shared<NotificationService>(
      center, NotificationServiceOptions{"", bundle->name, bundle->desktop_entry, bundle->desktop_entry}));
  center.set_settings_source(std::make_shared<DesktopNotificationSettings>(bundle->desktop_entry));
  log::info(kPlatformLogTarget, "notifications go to the desktop's notification service as {}", bundle->desktop_entry);
}

}  // namespace quillmore::platform::macos
