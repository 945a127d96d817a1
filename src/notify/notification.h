#pragma once
// Posting a native notification: the one routine that the page command, the downloads and the
// launch arguments share. Log records carry the target quillmore_desktop_lib::commands.

#include <optional>
#include <string>

#include "framework/app.h"
#include "platform/macos/notification_center.h"

namespace quillmore::notify {

// Posts a notification: in an application bundle through the system's notification centre (the
// sound `sound_name` or "notification.wav", the open path in the user information), answering true
// once the request is handed over; elsewhere through the framework's notification plugin (the sound
// `sound_name` or "notification", no open path), answering whether the plugin took it. Either way
// the desktop's service is not waited for. The texts are plain text; the body is escaped for the
// service on its way there. Any thread.
bool show_notification(const framework::AppHandle& app, std::string title, std::string body, bool sound,
                       std::optional<std::string> sound_name, std::optional<std::string> open_path);

// The completion of a request handed to the notification centre: a refusal is logged and traced.
void on_notification_added(const std::optional<platform::macos::NSError>& error);

}  // namespace quillmore::notify
