#pragma once
// Native message dialogs: a kind, a title, a message and one or two buttons.

#include <functional>
#include <optional>
#include <string>

namespace quillmore::framework {

enum class MessageKind { info, warning, error };

struct MessageButtons {
  enum class Kind { ok, ok_cancel, yes_no, ok_custom, ok_cancel_custom };
  Kind kind = Kind::ok;
  std::string ok_label;      // custom kinds
  std::string cancel_label;  // ok_cancel_custom

  static MessageButtons ok() { return {}; }
  static MessageButtons ok_cancel() { return {Kind::ok_cancel, {}, {}}; }
  static MessageButtons yes_no() { return {Kind::yes_no, {}, {}}; }
  static MessageButtons ok_custom(std::string ok) { return {Kind::ok_custom, std::move(ok), {}}; }
  static MessageButtons ok_cancel_custom(std::string ok, std::string cancel) {
    return {Kind::ok_cancel_custom, std::move(ok), std::move(cancel)};
  }
};

struct MessageDialogSpec {
  MessageKind kind = MessageKind::info;
  std::string title;
  std::string message;
  MessageButtons buttons;
};

// Receives true when the user chose the OK (or Yes) button, false for any other way out.
using DialogAnswer = std::function<void(bool)>;

}  // namespace quillmore::framework
