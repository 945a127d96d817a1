#include "desktop_notify/sender.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop_notify/gio_ptr.h"
#include "log/log.h"

namespace quillmore::desktop_notify {

namespace {

constexpr std::string_view kLogTarget = "desktop_notify";

// What to assume of a service whose capabilities cannot be had (no answer in time, an error):
// that it reads body markup, as the desktops' own services do, so the body goes escaped. Taken the
// other way, a markup reader would get a sender's text raw, where a stray "&" or "<" drops the
// whole body and a tag in it becomes a link; this way a service without markup at worst shows an
// entity such as "&amp;", and nothing is lost or made clickable.
constexpr bool kAssumedBodyMarkup = true;

}  // namespace

struct Sender::State : std::enable_shared_from_this<State> {
  // The service's kind, known for the unique name that answered (empty when nothing answered).
  struct Kind {
    std::string owner;
    bool body_markup = kAssumedBodyMarkup;
  };
  struct Waiting {
    Notification notification;
    Answered answered;
  };
  // One GetCapabilities call; an answer counts only while its call is the latest.
  struct Asking {
    std::weak_ptr<State> state;
    std::uint64_t number;
  };

  GObjectPtr<GDBusConnection> connection;
  std::chrono::milliseconds timeout;
  guint subscription = 0;
  std::optional<Kind> kind;
  std::uint64_t asked = 0;  // the number of the latest call
  GObjectPtr<GCancellable> asking;
  std::deque<Waiting> waiting;

  State(GDBusConnection* c, std::chrono::milliseconds t)
      : connection(G_DBUS_CONNECTION(g_object_ref(c))), timeout(t) {}

  void send(Notification notification, Answered answered) {
    if (kind) {
      send_notify(connection.get(), notification, kind->body_markup, std::move(answered));
      return;
    }
    waiting.push_back(Waiting{std::move(notification), std::move(answered)});
    if (!asking) ask();
  }

  void ask() {
    asking.reset(g_cancellable_new());
    GDBusMessage* message = g_dbus_message_new_method_call(kServiceName, kServicePath, kServiceInterface,
                                                           "GetCapabilities");
    g_dbus_connection_send_message_with_reply(connection.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                              static_cast<int>(timeout.count()), nullptr, asking.get(),
                                              on_capabilities, new Asking{weak_from_this(), ++asked});
    g_object_unref(message);
  }

  void learn(Kind learned) {
    asking.reset();
    kind = std::move(learned);
    auto ready = std::exchange(waiting, {});
    for (auto& w : ready) send_notify(connection.get(), w.notification, kind->body_markup, std::move(w.answered));
  }

  void owner_changed(const std::string& new_owner) {
    if (kind && !new_owner.empty() && kind->owner == new_owner) return;  // already the new owner's answer
    kind.reset();
    if (!asking) return;
    // The answer under way would be the old owner's: ask the new one instead.
    ++asked;
    g_cancellable_cancel(asking.get());
    ask();
  }

  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asking> call(static_cast<Asking*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusMessage> reply(
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &raw));
    GErrorPtr error(std::exchange(raw, nullptr));
    auto state = call->state.lock();
    if (!state || call->number != state->asked) return;
    Kind learned;
    if (reply && g_dbus_message_get_sender(reply.get())) learned.owner = g_dbus_message_get_sender(reply.get());
    if (reply && !g_dbus_message_to_gerror(reply.get(), &raw)) {
      GVariant* body = g_dbus_message_get_body(reply.get());
      std::vector<std::string> capabilities;
      if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* names = nullptr;
        const char* name = nullptr;
        g_variant_get(body, "(as)", &names);
        while (g_variant_iter_next(names, "&s", &name)) capabilities.emplace_back(name);
        g_variant_iter_free(names);
      }
      learned.body_markup = reads_body_markup(capabilities);
      log::debug(kLogTarget, "the notification service {} {} body markup", learned.owner,
                 learned.body_markup ? "reads" : "does not read");
    } else {
      if (raw) error.reset(raw);  // the service's refusal
      log::debug(kLogTarget, "the notification service's capabilities are unknown ({}); bodies go escaped",
                 error ? error->message : "no answer");
    }
    state->learn(std::move(learned));
  }

  static void on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                    GVariant* parameters, gpointer data) {
    auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    state->owner_changed(new_owner);
  }
};

Sender::Sender(GDBusConnection* connection, std::chrono::milliseconds capability_timeout)
    : state_(std::make_shared<State>(connection, capability_timeout)) {
  // Subscribed before the first GetCapabilities goes out, on the same connection: the bus handles
  // the subscription first, so no change of owner after that call can go unheard.
  state_->subscription = g_dbus_connection_signal_subscribe(
      connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kServiceName, G_DBUS_SIGNAL_FLAGS_NONE, State::on_name_owner_changed, new std::weak_ptr<State>(state_),
      [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

Sender::~Sender() {
  g_dbus_connection_signal_unsubscribe(state_->connection.get(), state_->subscription);
  if (state_->asking) g_cancellable_cancel(state_->asking.get());
  auto waiting = std::exchange(state_->waiting, {});
  for (auto& w : waiting) w.answered(base::error("the notification service's connection is closed"));
}

void Sender::send(Notification notification, Answered answered) {
  state_->send(std::move(notification), std::move(answered));
}

}  // namespace quillmore::desktop_notify
