#pragma once
// Where the application's push registration stands.

#include <string>
#include <variant>

namespace quillmore::state {

struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Registered {
  std::string token;        // two lower-case hexadecimal digits a byte
  std::string environment;  // "production" or "sandbox"
  friend bool operator==(const Registered&, const Registered&) = default;
};
struct Failed {
  std::string error;
  friend bool operator==(const Failed&, const Failed&) = default;
};

using PushState = std::variant<Unavailable, Pending, Registered, Failed>;

}  // namespace quillmore::state
