#include "updater/update_loop.h"

namespace quillmore::updater {

void spawn_update_loop(const framework::AppHandle&) {
  // filled in with update checks
}

}  // namespace quillmore::updater
