#pragma once
// Downloads of the main window go to the Downloads folder.

#include "framework/app.h"

namespace quillmore::window {

// Answers whether a requested download goes ahead.
bool download_handler(const framework::AppHandle& app, const framework::Window& window,
                      framework::DownloadEvent& event);

}  // namespace quillmore::window
