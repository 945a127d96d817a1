#pragma once
// Whether the program runs from an application bundle. Outside one (always on Linux, unless a test
// gives the stand-in an identifier) notifications go through the framework's plugin, their clicks
// are not routed, the permission stays unknown and push is unavailable.

namespace quillmore::native {

// True when the main bundle has an identifier; asked anew at every use.
bool is_app_bundle();

}  // namespace quillmore::native
