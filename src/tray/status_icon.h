#pragma once
// The status item's template icon, compiled in: 44 x 44 pixels, grey with alpha, a black shape on
// a transparent ground.

#include "base/blob.h"

namespace quillmore::embedded {
const base::Blob& tray_icon_png();
}  // namespace quillmore::embedded
