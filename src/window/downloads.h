#pragma once
// Downloads of the main window go to the user's Downloads folder (else the temporary folder) under
// a clean name that is not taken, never over a file that is there; when one ends, a native
// notification says so. Log records carry the target quillmore_desktop_lib::window.

#include "framework/app.h"

namespace quillmore::window {

// A download of the main window was requested: chooses its file, remembers it under the URL's text
// in AppState's `downloads` and lets it go ahead, to be moved in under the first free name when it
// has finished. With every numbered name taken the download is refused and the user is told,
// rather than sending it over a file that is already there.
framework::Decision download_handler(const framework::AppHandle& app, const framework::Window& window,
                                     framework::DownloadRequested& request);
// A download of the main window ended: the user hears how it went, under the name the file was
// saved as.
void download_handler(const framework::AppHandle& app, const framework::Window& window,
                      const framework::DownloadFinished& finished);

// Removes from the Downloads folder the private folders, partial files inside, that downloads of a
// run that was killed or crashed left there. Called at start, before any download can begin; a
// failure is logged.
void remove_download_leftovers(const framework::AppHandle& app);

}  // namespace quillmore::window
