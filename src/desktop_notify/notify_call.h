#pragma once
// The Notify call of the desktop's notification service (org.freedesktop.Notifications on the
// session bus), the one way both the gtk backend and the notification centre's desktop backing
// post a notification: the message with its hints is built here and sent without waiting, so a
// service that takes its name and never answers costs a pending call, not a thread.
//
// Texts are plain text. The body is escaped for services that read body markup, so that "R&D
// <draft>" shows as written and a sender's text can never become a link; the summary is plain
// text by the protocol and services show it as it is, so it goes unescaped.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillmore::desktop_notify {

inline constexpr const char* kServiceName = "org.freedesktop.Notifications";
inline constexpr const char* kServicePath = "/org/freedesktop/Notifications";
inline constexpr const char* kServiceInterface = "org.freedesktop.Notifications";
// The action a service invokes when the notification itself is clicked.
inline constexpr const char* kDefaultAction = "default";

struct Notification {
  std::string app_name;
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // a sound name, or a file name whose extension is dropped; none: silent
  std::string desktop_entry;         // the "desktop-entry" hint; empty: none
  bool default_action = false;       // offered only where a click is routed
};

// What the service answered: the notification's id, and the unique bus name that answered, the
// one sender whose signals about that id count.
struct Shown {
  std::uint32_t id = 0;
  std::string owner;
};

// Markup escaping of & < > ' " (the service's body markup is a small XML subset). Text that is not
// UTF-8 has its bad bytes replaced first, since the bus carries only UTF-8.
std::string escape_body(std::string_view text);

// The sound theme's name for a sound: without its file extension.
std::string sound_name(std::string_view sound);

// The Notify call's message.
GDBusMessage* notify_message(const Notification& notification);

// Sends the Notify call on `connection` and returns at once. `answered` runs exactly once, in the
// thread-default main context of the calling thread: with the service's answer, or with the error
// (no service, a refusal, the call's timeout, the connection closing).
void send_notify(GDBusConnection* connection, const Notification& notification,
                 std::function<void(base::Result<Shown>)> answered);

}  // namespace quillmore::desktop_notify
