#include "push/push_state.h"

namespace quillmore::push {

state::OnceCell<PushResultHandler> push_result_handler;

}  // namespace quillmore::push
