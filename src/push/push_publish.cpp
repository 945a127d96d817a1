#include "base/blob.h"
#include "json/script_template.h"
#include "push/push.h"
#include "push/push_view.h"

namespace quillmore::embedded {
const base::Blob& push_script_js();  // push_script.js, a template
}  // namespace quillmore::embedded

namespace quillmore::push {

std::string push_script(std::string_view compact_view) {
  return json::fill_script_template(embedded::push_script_js().view(), {{"VIEW", compact_view}});
}

void publish_push(const framework::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  std::string compact;
  write_push_view(push_registration_view(app), compact);
  (void)main->eval(push_script(compact));
}

}  // namespace quillmore::push
