#include "macos/notification_click.h"

namespace quillmore::macos {

base::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::macos
