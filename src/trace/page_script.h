#pragma once
// The page-side trace script, compiled in. Setup installs it in the main window only while tracing
// is on.

#include "base/blob.h"

namespace quillmore::embedded {
const base::Blob& trace_page_script_js();
}  // namespace quillmore::embedded
