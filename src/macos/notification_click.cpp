#include "macos/notification_click.h"

namespace quillmore::macos {

state::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::macos
