/*
 * Reports a bundle when the main bundle identifier has a value.
 */
#include "native/bundle.h"

#include "platform/macos/foundation.h"

namespace quillmore::native {

bool is_app_bundle() { return platform::macos::main_bundle_identifier().has_value(); }

}  // namespace quillmore::native
