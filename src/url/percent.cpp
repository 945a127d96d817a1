#include "url/percent.h"

namespace quillmore::url {

namespace {

bool in_c0_control(unsigned char b) { return b <= 0x1F || b > 0x7E; }
bool in_fragment(unsigned char b) {
  return in_c0_control(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
bool in_query(unsigned char b) {
  return in_c0_control(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool in_special_query(unsigned char b) { return in_query(b) || b == '\''; }
bool in_path(unsigned char b) {
  return in_query(b) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
}
bool in_userinfo(unsigned char b) {
  return in_path(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= ']') || b == '|';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  switch (set) {
    case EncodeSet::kC0Control: return in_c0_control(byte);
    case EncodeSet::kFragment: return in_fragment(byte);
    case EncodeSet::kQuery: return in_query(byte);
    case EncodeSet::kSpecialQuery: return in_special_query(byte);
    case EncodeSet::kPath: return in_path(byte);
    case EncodeSet::kUserinfo: return in_userinfo(byte);
  }
  return true;
}

void percent_encode_byte(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) percent_encode_byte(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace quillmore::url
