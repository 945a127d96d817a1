#include "desktop_notify/notify_call.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quillmore::desktop_notify {

namespace {

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using Text = std::unique_ptr<char, GFreeText>;

// The bus carries UTF-8 only; a bad byte would make the whole message fail.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  return Text(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))).get();
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Answered> answered(static_cast<Answered*>(data));
  GError* error = nullptr;
  GDBusMessage* reply = g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply && g_dbus_message_to_gerror(reply, &error)) {
    g_object_unref(reply);
    reply = nullptr;
  }
  if (!reply) {
    std::string why = error ? error->message : "the notification service did not answer";
    if (error) g_error_free(error);
    (*answered)(base::error(std::move(why)));
    return;
  }
  GVariant* body = g_dbus_message_get_body(reply);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
    g_object_unref(reply);
    (*answered)(base::error("the notification service answered Notify without a notification id"));
    return;
  }
  Shown shown;
  g_variant_get(body, "(u)", &shown.id);
  if (const char* sender = g_dbus_message_get_sender(reply)) shown.owner = sender;
  g_object_unref(reply);
  (*answered)(std::move(shown));
}

}  // namespace

std::string escape_body(std::string_view text) {
  std::string valid = valid_utf8(text);
  return Text(g_markup_escape_text(valid.data(), static_cast<gssize>(valid.size()))).get();
}

std::string sound_name(std::string_view sound) {
  auto dot = sound.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? sound : sound.substr(0, dot));
}

bool reads_body_markup(const std::vector<std::string>& capabilities) {
  return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
}

GDBusMessage* notify_message(const Notification& notification, bool body_markup) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (notification.default_action) {
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "Open");
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!notification.desktop_entry.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(valid_utf8(notification.desktop_entry).c_str()));
  }
  if (notification.sound) {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(valid_utf8(sound_name(*notification.sound)).c_str()));
  } else {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  }
  GDBusMessage* message = g_dbus_message_new_method_call(kServiceName, kServicePath, kServiceInterface, "Notify");
  const std::string body = body_markup ? escape_body(notification.body) : valid_utf8(notification.body);
  g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", valid_utf8(notification.app_name).c_str(), 0u,
                                                 valid_utf8(notification.app_icon).c_str(),
                                                 valid_utf8(notification.title).c_str(), body.c_str(), &actions, &hints,
                                                 -1));
  return message;
}

void send_notify(GDBusConnection* connection, const Notification& notification, bool body_markup, Answered answered) {
  GDBusMessage* message = notify_message(notification, body_markup);
  g_dbus_connection_send_message_with_reply(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr,
                                            on_answer, new Answered(std::move(answered)));
  g_object_unref(message);
}

}  // namespace quillmore::desktop_notify
