#pragma once
// Whether the program runs from an application bundle. On Linux an installed copy is one: the
// installer (packaging/install) writes "bundle-info.json" beside the program, and the stand-in
// reads the main bundle's identifier from it. A program run from the build tree has no such file
// and is no bundle (unless a test gives the stand-in an identifier): its notifications go through
// the framework's plugin, their clicks are not routed, the permission stays unknown and push is
// unavailable unless the test switch asks for it.

namespace quillmore::native {

// True when the main bundle has an identifier; asked anew at every use.
bool is_app_bundle();

}  // namespace quillmore::native
