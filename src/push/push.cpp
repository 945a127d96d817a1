#include "push/push.h"

namespace quillmore::push {

void setup_push(const framework::AppHandle&) {
  // filled in with push registration
}

void publish_push(const framework::AppHandle&) {
  // filled in with push registration
}

}  // namespace quillmore::push
