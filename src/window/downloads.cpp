#include "window/downloads.h"

namespace quillmore::window {

bool download_handler(const framework::AppHandle&, const framework::Window&, framework::DownloadEvent&) {
  // filled in with downloads
  return true;
}

}  // namespace quillmore::window
