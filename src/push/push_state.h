#pragma once
// Where the application's push registration stands, and the process-wide cell of the callback
// that hears the system's answer.

#include <functional>
#include <string>
#include <variant>

#include "base/result.h"
#include "state/once_cell.h"

namespace quillmore::push {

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

// The answer of one registration: the token text, or the system's error text.
using PushResult = base::Result<std::string>;
using PushResultHandler = std::function<void(PushResult)>;

// PUSH_RESULT_HANDLER: filled by the first registration; later ones leave it as it is.
extern state::OnceCell<PushResultHandler> push_result_handler;

}  // namespace quillmore::push
