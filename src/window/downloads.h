#pragma once
// Downloads of the main window go to the Downloads folder.

#include "framework/app.h"

namespace quillmore::window {

// A download of the main window was requested: chooses where it goes and lets it go ahead.
framework::Decision download_handler(const framework::AppHandle& app, const framework::Window& window,
                                     framework::DownloadRequested& request);
// A download of the main window ended.
void download_handler(const framework::AppHandle& app, const framework::Window& window,
                      const framework::DownloadFinished& finished);

}  // namespace quillmore::window
