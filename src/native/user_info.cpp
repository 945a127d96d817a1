/*
 * Turns a notification's user information into a NotificationClick, taking only object values as
 * dictionaries and only non-empty strings as text.
 */
#include "native/user_info.h"

namespace quillmore::native {

namespace {

// Null when `dictionary` is not an object or lacks the key; the pointer points into `dictionary`.
const json::Json* object_for_key(const json::Json& dictionary, std::string_view key) {
  if (!dictionary.is_object()) return nullptr;
  auto it = dictionary.find(key);
  return it == dictionary.end() ? nullptr : &*it;
}

}  // namespace

std::optional<json::Json> dictionary_for_key(const json::Json& dictionary, std::string_view key) {
  const json::Json* object = object_for_key(dictionary, key);
  if (!object || !object->is_object()) return std::nullopt;
  return *object;
}

std::optional<std::string> string_for_key(const json::Json& dictionary, std::string_view key) {
  const json::Json* object = object_for_key(dictionary, key);
  if (!object || !object->is_string()) return std::nullopt;
  std::string text = object->get<std::string>();
  // An empty string counts as absent, so "path": "" leaves the path unset.
  if (text.empty()) return std::nullopt;
  return text;
}

state::NotificationClick click_from_user_info(const json::Json& user_info) {
  state::NotificationClick click;
  // Missing or wrongly typed keys leave fields unset: {"messenger":{"convId":"c1"}} yields only
  // conv_id.
  if (auto quillmore = dictionary_for_key(user_info, "quillmore")) click.path = string_for_key(*quillmore, "path");
  if (auto messenger = dictionary_for_key(user_info, "messenger")) {
    click.conv_id = string_for_key(*messenger, "convId");
    click.sender_id = string_for_key(*messenger, "senderId");
    click.url = string_for_key(*messenger, "url");
  }
  return click;
}

}  // namespace quillmore::native
