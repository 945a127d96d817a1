#pragma once
// A message bus of the test's own (dbus-daemon with the tests' service-less configuration) and a
// desktop notification service played on it: it owns org.freedesktop.Notifications, records each
// Notify call and answers it with a new id, answers GetCapabilities with the capabilities it was
// given (or holds that call until the test says), and emits the service's signals when the test
// says. Another client of the same bus can send the same signals, as anyone on a session bus could.

#include <gio/gio.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace quillmore::testing {

inline std::string take_error(GError* error, const char* what) {
  std::string text = std::string(what) + ": " + (error ? error->message : "failed");
  if (error) g_error_free(error);
  return text;
}

class PrivateBus {
 public:
  PrivateBus() {
    GError* error = nullptr;
    std::string config = std::string("--config-file=") + QUILLMORE_SOURCE_DIR + "/tests/session-bus.conf";
    // The daemon shares the test's standard error, so one that outlived a test ended abruptly (a
    // sanitizer report, a crash) would keep the test runner waiting on that pipe: it ends with us.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    g_subprocess_launcher_set_child_setup(
        launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    daemon_ = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", config.c_str(), "--nofork", "--nopidfile",
                                          "--print-address=1", nullptr);
    g_object_unref(launcher);
    if (!daemon_) throw std::runtime_error(take_error(error, "dbus-daemon"));
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    g_object_unref(out);
    if (!line) throw std::runtime_error(take_error(error, "the bus's address"));
    address_ = line;
    g_free(line);
  }
  ~PrivateBus() {
    g_subprocess_force_exit(daemon_);
    g_subprocess_wait(daemon_, nullptr, nullptr);
    g_object_unref(daemon_);
  }
  const std::string& address() const { return address_; }

  // A new client connection to this bus.
  GDBusConnection* connect() const {
    GError* error = nullptr;
    auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr,
                                                                        &error);
    if (!connection) throw std::runtime_error(take_error(error, "connecting to the test bus"));
    return connection;
  }

 private:
  GSubprocess* daemon_ = nullptr;
  std::string address_;
};

struct NotifyCall {
  std::uint32_t id = 0;
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // each value in GVariant's text form, e.g. 'quillmore' or true
  std::int32_t expire_timeout = 0;
};

// What GetCapabilities answers; none: the call is held until answer_capabilities().
using Capabilities = std::optional<std::vector<std::string>>;
inline const std::vector<std::string> kMarkupReader{"actions", "body", "body-markup", "sound"};
inline const std::vector<std::string> kPlainText{"actions", "body", "sound"};

class FakeNotificationService {
 public:
  explicit FakeNotificationService(const PrivateBus& bus, Capabilities capabilities = kMarkupReader)
      : connection_(bus.connect()), capabilities_(std::move(capabilities)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return ready_; });
    if (!name_owned_) {
      lock.unlock();
      stop();
      throw std::runtime_error("the fake service did not get the name org.freedesktop.Notifications");
    }
  }
  ~FakeNotificationService() {
    stop();
    // Given up before the connection goes, so that a service started next can take the name.
    GVariant* released = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (released) g_variant_unref(released);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Waits until `count` Notify calls have arrived (the wait guard at most); the calls so far.
  std::vector<NotifyCall> wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWaitGuard, [&] { return calls_.size() >= count; });
    return calls_;
  }

  // Waits until `count` GetCapabilities calls have arrived (the wait guard at most); how many did.
  std::size_t wait_for_capability_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kWaitGuard, [&] { return capability_calls_ >= count; });
    return capability_calls_;
  }
  std::size_t capability_calls() {
    std::lock_guard lock(mutex_);
    return capability_calls_;
  }
  std::vector<NotifyCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Answers the held GetCapabilities calls with `capabilities`.
  void answer_capabilities(const std::vector<std::string>& capabilities) {
    std::vector<GDBusMethodInvocation*> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, answer(capabilities));
  }

  // Emits one of the service's signals to everyone and waits until the bus has it.
  void emit(const char* signal, GVariant* parameters) { emit_from(connection_, signal, parameters); }

  static void emit_from(GDBusConnection* connection, const char* signal, GVariant* parameters) {
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", signal, parameters, &error)) {
      throw std::runtime_error(take_error(error, signal));
    }
    // A round trip to the bus: once it answers, it has passed the signal on to its receivers.
    GVariant* answer = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!answer) throw std::runtime_error(take_error(error, "GetId"));
    g_variant_unref(answer);
  }

 private:
  void stop() {
    if (!thread_.joinable()) return;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }

  void run() {
    g_main_context_push_thread_default(context_);
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
        "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
        "</interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    guint registration = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
      name_owned_ = owned != nullptr;
    }
    if (owned) g_variant_unref(owned);
    changed_.notify_all();
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection_, registration);
    // What the test never answered is dropped; the caller hears the connection close.
    for (auto* invocation : held_) g_object_unref(invocation);
    held_.clear();
    g_main_context_pop_thread_default(context_);
  }

  static GVariant* answer(const std::vector<std::string>& capabilities) {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (const auto& name : capabilities) g_variant_builder_add(&names, "s", name.c_str());
    return g_variant_new("(as)", &names);
  }

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationService*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      std::unique_lock lock(self->mutex_);
      ++self->capability_calls_;
      if (self->capabilities_) {
        lock.unlock();
        g_dbus_method_invocation_return_value(invocation, answer(*self->capabilities_));
      } else {
        self->held_.push_back(invocation);
        lock.unlock();
      }
      self->changed_.notify_all();
      return;
    }
    NotifyCall call;
    const char *app_name, *icon, *summary, *body;
    GVariantIter* actions;
    GVariantIter* hints;
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &call.replaces_id, &icon, &summary, &body, &actions,
                  &hints, &call.expire_timeout);
    call.app_name = app_name;
    call.app_icon = icon;
    call.summary = summary;
    call.body = body;
    const char* action;
    while (g_variant_iter_next(actions, "&s", &action)) call.actions.emplace_back(action);
    const char* key;
    GVariant* value;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      char* text = g_variant_print(value, FALSE);
      call.hints[key] = text;
      g_free(text);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    {
      std::lock_guard lock(self->mutex_);
      call.id = ++self->last_id_;
      self->calls_.push_back(call);
    }
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.id));
  }

  GDBusConnection* connection_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool name_owned_ = false;
  Capabilities capabilities_;
  std::size_t capability_calls_ = 0;
  std::vector<GDBusMethodInvocation*> held_;  // owned: GetCapabilities calls not answered yet
  std::uint32_t last_id_ = 40;  // not 1: an id the client did not get must not look like one it did
  std::vector<NotifyCall> calls_;
  std::thread thread_;
};

}  // namespace quillmore::testing
