#include "framework/plugin.h"

namespace quillmore::framework {

base::Status Plugin::initialize(const AppHandle&) { return {}; }
bool Plugin::on_invoke(const AppHandle&, const Window&, Invoke&) { return false; }
void Plugin::on_window_created(const Window&) {}
void Plugin::on_window_event(const Window&, const WindowEvent&) {}
void Plugin::on_urls_opened(const AppHandle&, const std::vector<std::string>&) {}
void Plugin::on_exit(const AppHandle&) {}
void Plugin::release() {}

}  // namespace quillmore::framework
