#include "push/push_state.h"

namespace quillmore::push {

base::OnceCell<PushResultHandler> push_result_handler;

}  // namespace quillmore::push
