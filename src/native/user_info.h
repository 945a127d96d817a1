#pragma once
// Reading a notification's user information. In the stand-in a JSON object is an NSDictionary and
// a JSON string an NSString; any other value is an object of another class.

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "state/notification_click.h"

namespace quillmore::native {

// objectForKey: when the object is an NSDictionary; nothing for an object of another class.
std::optional<json::Json> dictionary_for_key(const json::Json& dictionary, std::string_view key);

// objectForKey: when the object is an NSString that is not empty; nothing otherwise.
std::optional<std::string> string_for_key(const json::Json& dictionary, std::string_view key);

// The click on a notification with this user information: "quillmore" → path, and "messenger"
// (sent with remote notifications) → convId, senderId, url. Every field is optional.
state::NotificationClick click_from_user_info(const json::Json& user_info);

}  // namespace quillmore::native
