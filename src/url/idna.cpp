// Domain to ASCII: UTS 46 processing with the flags that URLs use, over the compiled-in tables.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "url/host_chars.h"
#include "url/normalize.h"
#include "url/punycode.h"
#include "url/unicode_data.h"
#include "url/url.h"
#include "url/utf8.h"

namespace quillmore::url {

namespace {

using unicode::Bidi;
using unicode::IdnaStatus;
using unicode::Joining;

struct Options {
  bool check_hyphens;
  bool use_std3_ascii_rules;
  bool verify_dns_length;
};

constexpr std::uint8_t kViramaClass = 9;
constexpr char32_t kZwnj = 0x200C, kZwj = 0x200D;

bool is_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

bool is_ldh(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// The joiner rules: a joiner needs a virama before it, or (for ZWNJ only) a joining context.
bool joiners_allowed(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != kZwnj && label[i] != kZwj) continue;
    if (i > 0 && unicode::combining_class(label[i - 1]) == kViramaClass) continue;
    if (label[i] == kZwj) return false;

    bool left = false;
    for (std::size_t j = i; j-- > 0;) {
      Joining t = unicode::joining_type(label[j]);
      if (t == Joining::kTransparent) continue;
      left = t == Joining::kLeft || t == Joining::kDual;
      break;
    }
    bool right = false;
    for (std::size_t j = i + 1; j < label.size(); ++j) {
      Joining t = unicode::joining_type(label[j]);
      if (t == Joining::kTransparent) continue;
      right = t == Joining::kRight || t == Joining::kDual;
      break;
    }
    if (!left || !right) return false;
  }
  return true;
}

// The six conditions of the bidi rule for one label of a bidi domain name.
bool satisfies_bidi_rule(std::u32string_view label) {
  if (label.empty()) return true;
  Bidi first = unicode::bidi_class(label[0]);
  // The last character that is not a non-spacing mark decides how the label ends.
  std::size_t end = label.size();
  while (end > 0 && unicode::bidi_class(label[end - 1]) == Bidi::kNSM) --end;
  if (end == 0) return false;
  Bidi last = unicode::bidi_class(label[end - 1]);

  if (first == Bidi::kR || first == Bidi::kAL) {
    bool has_en = false, has_an = false;
    for (char32_t c : label) {
      switch (unicode::bidi_class(c)) {
        case Bidi::kEN: has_en = true; break;
        case Bidi::kAN: has_an = true; break;
        case Bidi::kR: case Bidi::kAL: case Bidi::kES: case Bidi::kCS: case Bidi::kET:
        case Bidi::kON: case Bidi::kBN: case Bidi::kNSM: break;
        default: return false;
      }
    }
    if (has_en && has_an) return false;
    return last == Bidi::kR || last == Bidi::kAL || last == Bidi::kEN || last == Bidi::kAN;
  }
  if (first == Bidi::kL) {
    for (char32_t c : label) {
      switch (unicode::bidi_class(c)) {
        case Bidi::kL: case Bidi::kEN: case Bidi::kES: case Bidi::kCS: case Bidi::kET:
        case Bidi::kON: case Bidi::kBN: case Bidi::kNSM: break;
        default: return false;
      }
    }
    return last == Bidi::kL || last == Bidi::kEN;
  }
  return false;
}

bool is_bidi_label(std::u32string_view label) {
  return std::any_of(label.begin(), label.end(), [](char32_t c) {
    Bidi b = unicode::bidi_class(c);
    return b == Bidi::kR || b == Bidi::kAL || b == Bidi::kAN;
  });
}

bool is_valid_label(std::u32string_view label, const Options& options) {
  if (label.empty()) return true;
  if (options.check_hyphens) {
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
    if (label.front() == '-' || label.back() == '-') return false;
  } else if (starts_with_ace_prefix(label)) {
    return false;
  }
  if (unicode::is_mark(label[0])) return false;
  for (char32_t c : label) {
    if (c == '.') return false;
    IdnaStatus status = unicode::idna_entry(c).status;
    if (status != IdnaStatus::kValid && status != IdnaStatus::kDeviation) return false;
    if (options.use_std3_ascii_rules && c < 0x80 && !is_ldh(c)) return false;
  }
  return joiners_allowed(label);
}

std::optional<std::u32string> map_domain(std::u32string_view domain) {
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (char32_t c : domain) {
    unicode::IdnaEntry entry = unicode::idna_entry(c);
    switch (entry.status) {
      case IdnaStatus::kDisallowed: return std::nullopt;
      case IdnaStatus::kIgnored: break;
      case IdnaStatus::kMapped: mapped.append(entry.mapping.begin(), entry.mapping.end()); break;
      case IdnaStatus::kValid:
      case IdnaStatus::kDeviation: mapped.push_back(c); break;
    }
  }
  return unicode::to_nfc(mapped);
}

std::optional<std::string> to_ascii(std::string_view domain, const Options& options) {
  std::optional<std::u32string> processed = map_domain(utf8::decode(domain));
  if (!processed) return std::nullopt;

  std::vector<std::u32string> labels;
  for (std::size_t start = 0;;) {
    std::size_t dot = processed->find(U'.', start);
    labels.push_back(processed->substr(start, dot == std::u32string::npos ? dot : dot - start));
    if (dot == std::u32string::npos) break;
    start = dot + 1;
  }

  for (std::u32string& label : labels) {
    if (starts_with_ace_prefix(label)) {
      if (!is_ascii(label)) return std::nullopt;
      std::string ace(label.begin() + 4, label.end());
      std::optional<std::u32string> decoded = punycode::decode(ace);
      if (!decoded || decoded->empty() || is_ascii(*decoded)) return std::nullopt;
      if (unicode::to_nfc(*decoded) != *decoded) return std::nullopt;
      label = std::move(*decoded);
    }
    if (!is_valid_label(label, options)) return std::nullopt;
  }

  if (std::any_of(labels.begin(), labels.end(), [](const auto& l) { return is_bidi_label(l); })) {
    for (const std::u32string& label : labels) {
      if (!satisfies_bidi_rule(label)) return std::nullopt;
    }
  }

  std::string result;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) result.push_back('.');
    if (is_ascii(labels[i])) {
      result += utf8::encode(labels[i]);
    } else {
      std::optional<std::string> encoded = punycode::encode(labels[i]);
      if (!encoded) return std::nullopt;
      result += "xn--" + *encoded;
    }
  }

  if (options.verify_dns_length) {
    std::string_view name = result;
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);  // the root label
    if (name.empty() || name.size() > 253) return std::nullopt;
    for (std::size_t start = 0;;) {
      std::size_t dot = name.find('.', start);
      std::size_t length = (dot == std::string_view::npos ? name.size() : dot) - start;
      if (length == 0 || length > 63) return std::nullopt;
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  }
  return result;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && !be_strict) {
    // Browsers take an all-ASCII domain as it stands, lower-cased, without validating labels
    // such as "xn--" ones; only a domain with other characters goes through UTS 46.
    result = base::ascii_lower(domain);
  } else {
    std::optional<std::string> processed =
        to_ascii(domain, Options{be_strict, be_strict, be_strict});
    if (!processed) return std::nullopt;
    result = std::move(*processed);
  }
  if (result.empty()) return std::nullopt;
  if (std::any_of(result.begin(), result.end(), is_forbidden_domain_code_point)) return std::nullopt;
  return result;
}

}  // namespace quillmore::url
