#include "tray/tray.h"

namespace quillmore::tray {

base::Status build_tray(const framework::AppHandle&) {
  // filled in with the status item
  return {};
}

}  // namespace quillmore::tray
