#include "window/downloads.h"

namespace quillmore::window {

framework::Decision download_handler(const framework::AppHandle&, const framework::Window&,
                                     framework::DownloadRequested&) {
  // filled in with downloads
  return framework::Decision::allow;
}

void download_handler(const framework::AppHandle&, const framework::Window&, const framework::DownloadFinished&) {
  // filled in with downloads
}

}  // namespace quillmore::window
