#pragma once
// Where status-item icons are written. The indicator host draws an icon only from a file, so each
// run keeps its icons in a private folder of the runtime directory, named after the program and
// the process. The run removes its folder when it ends; a run that never got to (a crash, a kill)
// has its folder removed by the next run that starts.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quillmore::framework::gtk {

std::filesystem::path tray_icon_folder(const std::filesystem::path& runtime_dir, std::string_view program, pid_t pid);

// This run's folder (the program name as GLib knows it); safe from any thread.
std::filesystem::path own_tray_icon_folder();

// Makes the folder, readable by this user only, and checks that it is this user's own folder (and
// no link to somewhere else) before anything is written into it.
base::Status make_tray_icon_folder(const std::filesystem::path& folder);

// Removes the folder and the icons in it, if it is this user's folder; nothing else.
void remove_tray_icon_folder(const std::filesystem::path& folder);

// Removes the folders of `program` whose process no longer runs.
void remove_stale_tray_icon_folders(const std::filesystem::path& runtime_dir, std::string_view program);

}  // namespace quillmore::framework::gtk
