#pragma once
// The push module's names for the registration state (kept in state/, beside AppState), and the
// process-wide cell of the callback that hears the system's answer.

#include <functional>
#include <string>

#include "base/once_cell.h"
#include "base/result.h"
#include "state/push_state.h"

namespace quillmore::push {

using state::Failed;
using state::Pending;
using state::PushState;
using state::Registered;
using state::Unavailable;

// The answer of one registration: the token text, or the system's error text.
using PushResult = base::Result<std::string>;
using PushResultHandler = std::function<void(PushResult)>;

// Filled by the first registration; later ones leave it as it is.
extern base::OnceCell<PushResultHandler> push_result_handler;

}  // namespace quillmore::push
