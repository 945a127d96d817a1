#include "base/blob.h"
#include "json/json.h"
#include "json/script_template.h"
#include "permission/permission.h"

namespace quillmore::embedded {
const base::Blob& permission_script_js();  // permission_script.js, a template
}  // namespace quillmore::embedded

namespace quillmore::permission {

std::string permission_script(PermissionState state) {
  return json::fill_script_template(embedded::permission_script_js().view(),
                                    {{"PERMISSION", json::encode_string(permission_name(state))}});
}

void publish_permission(const framework::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->eval(permission_script(current_permission(app)));  // a page that cannot run it misses nothing lasting
}

}  // namespace quillmore::permission
