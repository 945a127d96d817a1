// The page-command bridge's messages in GVariant's serialised form, read and written without
// GLib's tuple machinery: what is written must be byte for byte what GLib writes, and what is read
// must be what GLib reads, for the messages the bridge sends and for any bytes a web process
// could send instead.

#include <gtest/gtest.h>
#include <glib.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/gtk/invoke_message.h"
#include "framework/gtk/invoke_wire.h"

namespace quillmore::framework::gtk {
namespace {

struct VariantRef {
  GVariant* value;
  explicit VariantRef(GVariant* v) : value(v ? g_variant_ref_sink(v) : nullptr) {}
  ~VariantRef() {
    if (value) g_variant_unref(value);
  }
  VariantRef(const VariantRef&) = delete;
  VariantRef& operator=(const VariantRef&) = delete;
  std::string bytes() const {
    return std::string(static_cast<const char*>(g_variant_get_data(value)), g_variant_get_size(value));
  }
};

// Bytes as they arrive from another process: GLib checks them as it reads.
VariantRef untrusted(const char* type, const std::string& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE(type), data, FALSE);
  g_bytes_unref(data);
  return VariantRef(value);
}

// Texts around the sizes at which framing offsets widen (255 and 65535 bytes), empty ones, and
// texts of more than one byte per character.
std::vector<wire::InvokeFields> invoke_cases() {
  std::vector<wire::InvokeFields> cases;
  static const std::vector<std::string> args = {
      "",  "null", R"({"origin":"https://127.0.0.1"})", std::string(230, 'a'), std::string(240, 'b'),
      std::string(65500, 'c'), std::string(70000, 'd'), "{\"text\":\"\xc3\xa9t\xc3\xa9 \xe2\x9c\x93\"}"};
  for (const std::string& a : args) {
    cases.push_back({{"ipc_check", a, "https://127.0.0.1/", "https://127.0.0.1/"}, true});
    cases.push_back({{"", a, "", "data:text/html,x"}, false});
  }
  return cases;
}

TEST(InvokeWireTest, WritesTheInvokeAsGLibDoesAndReadsItBack) {
  for (const auto& fields : invoke_cases()) {
    const auto& t = fields.texts;
    SCOPED_TRACE(t[1].size());
    VariantRef glib(g_variant_new(kInvokeFormat, std::string(t[0]).c_str(), std::string(t[1]).c_str(),
                                  std::string(t[2]).c_str(), std::string(t[3]).c_str(), fields.main_frame));
    VariantRef ours(wire::new_invoke(fields));
    ASSERT_NE(ours.value, nullptr);
    EXPECT_EQ(ours.bytes(), glib.bytes());

    VariantRef received = untrusted(kInvokeFormat, ours.bytes());
    ASSERT_TRUE(g_variant_is_normal_form(received.value));
    auto read = wire::read_invoke(g_variant_get_data(received.value), g_variant_get_size(received.value));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->texts, fields.texts);
    EXPECT_EQ(read->main_frame, fields.main_frame);
  }
}

TEST(InvokeWireTest, WritesTheReplyAsGLibDoesAndReadsItBack) {
  for (bool ok : {true, false}) {
    for (const std::string& text : {std::string(), std::string("null"), std::string("Command x not allowed by ACL"),
                                    std::string(300, 'x'), std::string("\"\xc3\xa9\\\"")}) {
      VariantRef glib(g_variant_new(kReplyFormat, ok, text.c_str()));
      VariantRef ours(wire::new_reply(ok, text));
      ASSERT_NE(ours.value, nullptr);
      const std::string bytes = ours.bytes();
      EXPECT_EQ(bytes, glib.bytes());
      auto read = wire::read_reply(bytes.data(), bytes.size());
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->ok, ok);
      EXPECT_EQ(read->text, text);
    }
  }
}

TEST(InvokeWireTest, WritesNothingForTextsGLibWouldRefuse) {
  const std::string with_nul("a\0b", 3);
  const std::string not_utf8("\xff\xfe");
  for (const std::string& text : {with_nul, not_utf8}) {
    EXPECT_EQ(wire::new_reply(true, text), nullptr);
    EXPECT_EQ(wire::new_invoke({{"ipc_check", text, "", ""}, true}), nullptr);
  }
}

// Every single-byte change and every truncation of real messages, read as the web view reads them:
// the answer is GLib's own, whether the bytes are in normal form or not, and the direct reader
// takes only bytes in normal form.
TEST(InvokeWireTest, AnyBytesReadAsGLibReadsThem) {
  const std::string long_args(250, 'n');  // with the texts before it, offsets two bytes wide
  std::vector<std::string> messages;
  for (const auto& fields : {wire::InvokeFields{{"ipc_check", R"({"origin":"x"})", "https://a/", "https://a/b"}, true},
                             wire::InvokeFields{{"", "", "", ""}, false},
                             wire::InvokeFields{{"set_badge", long_args, "https://a/", "https://a/"}, true}}) {
    VariantRef message(wire::new_invoke(fields));
    ASSERT_NE(message.value, nullptr);
    messages.push_back(message.bytes());
  }
  const unsigned char replacements[] = {0x00, 0x01, 0x02, 0x05, 0x7f, 0xc3, 0xff};
  std::size_t normal_forms = 0;
  for (const std::string& message : messages) {
    std::vector<std::string> damaged;
    for (std::size_t at = 0; at < message.size(); ++at) {
      for (unsigned char b : replacements) {
        std::string copy = message;
        copy[at] = static_cast<char>(b);
        damaged.push_back(copy);
      }
      damaged.push_back(message.substr(0, at));
    }
    for (const std::string& bytes : damaged) {
      VariantRef received = untrusted(kInvokeFormat, bytes);
      const bool normal = g_variant_is_normal_form(received.value);
      auto direct = wire::read_invoke(g_variant_get_data(received.value), g_variant_get_size(received.value));
      ASSERT_TRUE(!direct || normal) << "read bytes that are not in normal form";

      VariantRef reference = untrusted(kInvokeFormat, bytes);
      const char* texts[4] = {};
      gboolean main_frame = FALSE;
      g_variant_get(reference.value, "(&s&s&s&sb)", &texts[0], &texts[1], &texts[2], &texts[3], &main_frame);
      auto read = read_invoke_message(received.value);
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(read->command, texts[0]);
      EXPECT_EQ(read->args_json, texts[1]);
      EXPECT_EQ(read->document_url, texts[2]);
      EXPECT_EQ(read->current_url, texts[3]);
      EXPECT_EQ(read->main_frame, main_frame != FALSE);
      normal_forms += normal ? 1 : 0;
    }
  }
  // Some changes leave a message in normal form (another letter), so both ways were taken.
  EXPECT_GT(normal_forms, 0u);
}

TEST(InvokeWireTest, AnyReplyBytesReadDirectlyOnlyInNormalForm) {
  VariantRef message(wire::new_reply(true, "{\"a\":\"\xc3\xa9\"}"));
  const std::string bytes = message.bytes();
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (unsigned char b : {0x00, 0x01, 0x02, 0x22, 0xa9, 0xff}) {
      std::string copy = bytes;
      copy[at] = static_cast<char>(b);
      for (const std::string& candidate : {copy, copy.substr(0, at)}) {
        VariantRef received = untrusted(kReplyFormat, candidate);
        auto direct = wire::read_reply(candidate.data(), candidate.size());
        if (!direct) continue;
        ASSERT_TRUE(g_variant_is_normal_form(received.value));
        gboolean ok = FALSE;
        const char* text = nullptr;
        g_variant_get(received.value, "(b&s)", &ok, &text);
        EXPECT_EQ(direct->ok, ok != FALSE);
        EXPECT_EQ(direct->text, text);
      }
    }
  }
}

}  // namespace
}  // namespace quillmore::framework::gtk
