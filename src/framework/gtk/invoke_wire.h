#pragma once
// The invoke message's parameters and its reply's (invoke_message.h) read and written directly in
// GVariant's serialised form. Every page command passes through here twice, and GLib's general
// way, which builds or takes apart a tuple member by member with a value object for each, costs
// more than everything else the program does for a short command.
//
// Only the normal form is written or read: texts that are UTF-8 without a NUL, a boolean byte of
// 0 or 1, and framing offsets as wide as the tuple's size needs, in order and in bounds. It is the
// form GLib itself writes, so a value read here is the one GLib would read; anything else is left
// to GLib (an empty optional or a null value).
//
// A tuple of variable-sized members keeps, for each member but the last, where that member ends:
// little-endian framing offsets at the tuple's end, the first member's last. A text is its bytes
// and a NUL. So "(ssssb)" is  t0 NUL t1 NUL t2 NUL t3 NUL flag  end(t3) end(t2) end(t1) end(t0),
// and "(bs)" is  flag t NUL,  its text being last.

#include <glib.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace quillmore::framework::gtk::wire {

// The width of a container's framing offsets: the fewest bytes that can hold its size.
inline std::size_t offset_width(std::size_t container_size) {
  return container_size > 0xffffffffu ? 8 : container_size > 0xffffu ? 4 : container_size > 0xffu ? 2 : 1;
}

// A text that GLib takes as a string in normal form.
inline bool normal_text(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

struct InvokeFields {
  std::array<std::string_view, 4> texts;  // command, arguments, document address, current address
  bool main_frame = false;
};

// The "(ssssb)" parameters read from their serialised bytes; nullopt unless in normal form.
inline std::optional<InvokeFields> read_invoke(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t width = offset_width(size);
  // Four texts of at least their NUL, the flag and four offsets.
  if (size < 5 + 4 * width) return std::nullopt;
  const std::size_t body_end = size - 4 * width;
  InvokeFields fields;
  std::size_t start = 0;
  for (std::size_t member = 0; member < 4; ++member) {
    const unsigned char* offset = bytes + size - width * (member + 1);
    std::size_t end = 0;
    for (std::size_t i = 0; i < width; ++i) end |= std::size_t{offset[i]} << (8 * i);
    if (end <= start || end > body_end || bytes[end - 1] != 0) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes) + start, end - start - 1);
    if (!normal_text(text)) return std::nullopt;
    fields.texts[member] = text;
    start = end;
  }
  if (start + 1 != body_end || bytes[start] > 1) return std::nullopt;
  fields.main_frame = bytes[start] == 1;
  return fields;
}

// New floating "(ssssb)" parameters holding the fields; null when a text is not in normal form.
inline GVariant* new_invoke(const InvokeFields& fields) {
  std::size_t body = 1;
  for (std::string_view text : fields.texts) {
    if (!normal_text(text)) return nullptr;
    body += text.size() + 1;
  }
  // The offsets' width follows from the size they make up together with the body.
  std::size_t width = 1;
  while (offset_width(body + 4 * width) > width) width *= 2;
  const std::size_t size = body + 4 * width;
  auto* data = static_cast<unsigned char*>(g_malloc(size));
  std::size_t end = 0;
  for (std::size_t member = 0; member < 4; ++member) {
    std::string_view text = fields.texts[member];
    if (!text.empty()) std::memcpy(data + end, text.data(), text.size());
    end += text.size();
    data[end++] = 0;
    unsigned char* offset = data + size - width * (member + 1);
    for (std::size_t i = 0; i < width; ++i) offset[i] = static_cast<unsigned char>(end >> (8 * i));
  }
  data[end] = fields.main_frame ? 1 : 0;
  return g_variant_new_from_data(G_VARIANT_TYPE("(ssssb)"), data, size, TRUE, g_free, data);
}

// New floating "(bs)" parameters; null when the text is not in normal form.
inline GVariant* new_reply(bool ok, std::string_view text) {
  if (!normal_text(text)) return nullptr;
  auto* data = static_cast<unsigned char*>(g_malloc(text.size() + 2));
  data[0] = ok ? 1 : 0;
  if (!text.empty()) std::memcpy(data + 1, text.data(), text.size());
  data[text.size() + 1] = 0;
  return g_variant_new_from_data(G_VARIANT_TYPE("(bs)"), data, text.size() + 2, TRUE, g_free, data);
}

struct ReplyFields {
  bool ok = false;
  std::string_view text;  // followed by its NUL in the data
};

// The "(bs)" parameters read from their serialised bytes; nullopt unless in normal form.
inline std::optional<ReplyFields> read_reply(const void* data, std::size_t size) {
  if (data == nullptr || size < 2) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string_view text(reinterpret_cast<const char*>(bytes) + 1, size - 2);
  if (bytes[0] > 1 || bytes[size - 1] != 0 || !normal_text(text)) return std::nullopt;
  return ReplyFields{bytes[0] == 1, text};
}

}  // namespace quillmore::framework::gtk::wire
