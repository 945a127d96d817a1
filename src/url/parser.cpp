// The basic URL parser: a state machine over the input's UTF-8 bytes. Every character with a
// meaning to the parser is ASCII, so a byte at a time gives the same result as a code point at a
// time; bytes of other characters are only copied or percent-encoded.

#include <string>

#include "base/text.h"
#include "url/host.h"
#include "url/percent.h"
#include "url/url.h"
#include "url/utf8.h"

namespace quillmore::url {

namespace {

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || base::equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || base::equals_ignoring_ascii_case(s, ".%2e") || base::equals_ignoring_ascii_case(s, "%2e.") ||
         base::equals_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go wherever they are.
std::string clean_input(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = raw[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  if (!utf8::is_valid(out)) out = utf8::sanitize(out);
  return out;
}

}  // namespace

class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[i])
               : kEof;
  }
  std::string_view remaining_from(std::ptrdiff_t i) const {
    return std::string_view(input_).substr(std::min<std::size_t>(i, input_.size()));
  }
  bool special() const { return url_.is_special(); }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  bool set_host_from_buffer() {
    std::optional<std::string> host = parse_host(buffer_, !special());
    if (!host) return false;
    url_.host_ = std::move(*host);
    buffer_.clear();
    return true;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  std::string buffer_;
  State state_ = State::kSchemeStart;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::optional<Url> Parser::run() {
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(input_.size());
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state_) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer_.push_back(base::ascii_lower(static_cast<char>(c)));
          state_ = State::kScheme;
        } else {
          state_ = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(base::ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state_ = State::kPathOrAuthority;
            ++p;
          } else {
            url_.opaque_path_ = "";
            state_ = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return std::nullopt;
        if (base_->has_opaque_path()) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state_ = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::kRelative;
          --p;
        } else {
          state_ = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state_ = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::kRelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state_ = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
            percent_encode_byte(target, static_cast<unsigned char>(b), EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::kHost;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return std::nullopt;
          if (!set_host_from_buffer()) return std::nullopt;
          state_ = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer_.empty()) return std::nullopt;
          if (!set_host_from_buffer()) return std::nullopt;
          state_ = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + (d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state_ = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(remaining_from(p))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::kPath;
            --p;
          }
        } else {
          state_ = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(remaining_from(p)) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer_)) {
            // A drive letter is not a host: the buffer carries on as the first path segment.
            state_ = State::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = "";
            state_ = State::kPathStart;
          } else {
            if (!set_host_from_buffer()) return std::nullopt;
            if (url_.host_ == "localhost") url_.host_ = "";
            state_ = State::kPathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url_.query_ = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          state_ = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = "";
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::kFragment;
          }
        } else {
          percent_encode_byte(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that it survives
          // serialising and parsing again.
          int next = at(p + 1);
          *url_.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          percent_encode_byte(*url_.opaque_path_, static_cast<unsigned char>(c),
                              EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url_.fragment_ = "";
          state_ = State::kFragment;
        } else if (c != kEof) {
          percent_encode_byte(*url_.query_, static_cast<unsigned char>(c),
                              special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          percent_encode_byte(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::kFragment);
        }
        break;
    }
    if (p >= length) break;
  }
  return std::move(url_);
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return Parser(clean_input(input), base).run();
}

}  // namespace quillmore::url
