#pragma once
// The message that carries a page's invoke from the web-process extension to the web view, and
// its reply. Shared by both sides; GLib is all it needs.
//
//   invoke: (command, arguments as JSON text, the frame's document address when the bridge was
//            put into it, the frame's address now, whether it is the main frame)
//   reply:  (resolved?, the answer as JSON text when resolved, else the error text)

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/gtk/invoke_wire.h"

namespace quillmore::framework::gtk {

inline constexpr const char* kInvokeMessage = "quillmore.invoke";
inline constexpr const char* kInvokeReplyMessage = "quillmore.invoke.reply";
inline constexpr const char* kInvokeFormat = "(ssssb)";
inline constexpr const char* kReplyFormat = "(bs)";

// Views into the message's parameters: valid while the message lives, and never copied, since
// every invoke passes through here.
struct InvokeRequest {
  std::string_view command;
  std::string_view args_json;
  std::string_view document_url;
  std::string_view current_url;
  bool main_frame = false;
};

inline base::Result<InvokeRequest> read_invoke_message(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kInvokeFormat))) {
    return base::error("malformed invoke message");
  }
  // The serialised form, as the extension writes it, is read in place; GLib reads anything else.
  if (auto fields = wire::read_invoke(g_variant_get_data(parameters), g_variant_get_size(parameters))) {
    return InvokeRequest{fields->texts[0], fields->texts[1], fields->texts[2], fields->texts[3], fields->main_frame};
  }
  const char* command = nullptr;
  const char* args = nullptr;
  const char* document = nullptr;
  const char* current = nullptr;
  gboolean main_frame = FALSE;
  g_variant_get(parameters, "(&s&s&s&sb)", &command, &args, &document, &current, &main_frame);
  return InvokeRequest{command, args, document, current, main_frame != FALSE};
}

// New floating invoke parameters: written directly in serialised form, which WebKit sends as it
// is; texts that are not UTF-8 or hold a NUL take GLib's general way.
inline GVariant* new_invoke_parameters(const wire::InvokeFields& fields) {
  if (GVariant* parameters = wire::new_invoke(fields)) return parameters;
  const std::string command(fields.texts[0]), args(fields.texts[1]), document(fields.texts[2]), current(fields.texts[3]);
  return g_variant_new(kInvokeFormat, command.c_str(), args.c_str(), document.c_str(), current.c_str(),
                       gboolean(fields.main_frame));
}

// New floating reply parameters, written as new_invoke_parameters writes.
inline GVariant* new_reply_parameters(bool ok, const std::string& text) {
  if (GVariant* parameters = wire::new_reply(ok, text)) return parameters;
  return g_variant_new(kReplyFormat, gboolean(ok), text.c_str());
}

// A reply's fields; the text ends with a NUL and lives as long as the reply's parameters.
struct InvokeReply {
  bool ok = false;
  const char* text = nullptr;
};

inline std::optional<InvokeReply> read_reply_message(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyFormat))) return std::nullopt;
  // The serialised form, as the web view writes it, is read in place; GLib reads anything else.
  if (auto fields = wire::read_reply(g_variant_get_data(parameters), g_variant_get_size(parameters))) {
    return InvokeReply{fields->ok, fields->text.data()};
  }
  gboolean ok = FALSE;
  const char* text = nullptr;
  g_variant_get(parameters, "(b&s)", &ok, &text);
  return InvokeReply{ok != FALSE, text};
}

}  // namespace quillmore::framework::gtk
