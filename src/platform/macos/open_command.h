#pragma once
// The program "/usr/bin/open" as the shell starts it: with one address, without waiting for it. On
// the desktop a System Settings address ("x-apple.systempreferences:<pane>?id=<app>") whose pane is
// the notification pane opens the desktop's notification settings ("gnome-control-center
// notifications"), started without a shell and not waited for; any other address is refused.
//
// Tests switch the start off and read the addresses instead: nothing is started then.

#include <string>
#include <vector>

#include "base/result.h"

namespace quillmore::platform::macos {

// Starts what the address stands for; the error when that cannot be started.
base::Status open_address(const std::string& address);

// Test hooks: while recording, open_address only records its address and succeeds (or fails with
// `failure` when it is set).
void record_opened_addresses_for_tests(bool record, std::string failure = "");
std::vector<std::string> opened_addresses();

}  // namespace quillmore::platform::macos
