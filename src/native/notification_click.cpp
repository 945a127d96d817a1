/*
 * Defines the process-wide cell of the notification click callback.
 */
#include "native/notification_click.h"

namespace quillmore::native {

base::OnceCell<ClickHandler> click_handler;

}  // namespace quillmore::native
