#pragma once
// The Notify call of the desktop's notification service (org.freedesktop.Notifications on the
// session bus), the one way both the gtk backend and the notification centre's desktop backing
// post a notification: the message with its hints is built here and sent without waiting, so a
// service that takes its name and never answers costs a pending call, not a thread.
//
// Texts are plain text. The body is escaped only for a service that reads body markup (it lists
// "body-markup" among its capabilities), so that "R&D <draft>" shows as written there and a
// sender's text can never become a link; a service without markup shows the body as it arrives, so
// it gets the text as it is. The summary is plain text by the protocol and goes unescaped. Which
// kind a service is, Sender (sender.h) finds out before the first notification goes to it.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The program's icon: a name of the icon theme, or the absolute path of an icon file; the
  // protocol's own way to name it, and the only one that services such as dunst read.
  std::string app_icon;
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

// Whether a service with these capabilities (its GetCapabilities answer) reads body markup.
bool reads_body_markup(const std::vector<std::string>& capabilities);

// The Notify call's message, its body written for a service that reads body markup or one that
// does not.
GDBusMessage* notify_message(const Notification& notification, bool body_markup);

using Answered = std::function<void(base::Result<Shown>)>;

// Sends the Notify call on `connection` and returns at once. `answered` runs exactly once, in the
// thread-default main context of the calling thread: with the service's answer, or with the error
// (no service, a refusal, the call's timeout, the connection closing).
void send_notify(GDBusConnection* connection, const Notification& notification, bool body_markup, Answered answered);

}  // namespace quillmore::desktop_notify
