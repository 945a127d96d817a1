#pragma once
// The page-side half of the invoke bridge (invoke_installer.js), compiled into the extension.

#include "base/blob.h"

namespace quillmore::embedded {
const base::Blob& invoke_installer_js();
}  // namespace quillmore::embedded
