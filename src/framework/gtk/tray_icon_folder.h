#pragma once
// Where status-item icons are written (and the program's icon that a build-tree run names to the
// notification service). The indicator host draws an icon only from a file, so each
// run keeps its icons in a private folder named after the program and the process: in the runtime
// directory when that takes a file, else in the user's cache folder, else in a new folder of the
// temporary folder, so that no runtime directory (unset, relative, read-only, full) keeps the
// program from starting. The run removes its folder when it ends; a run that never got to (a
// crash, a kill) has its folder removed by the next run that starts.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/paths.h"

namespace quillmore::framework::gtk {

// The places an icon folder may go, best first: `bases` hold folders named after the process, and
// `temp` gets a new folder with a name nobody could have taken.
struct TrayIconPlaces {
  std::vector<std::filesystem::path> bases;
  std::filesystem::path temp;
};

// The runtime directory ($XDG_RUNTIME_DIR, ignored unless absolute) and the user's cache folder,
// then the temporary folder.
TrayIconPlaces tray_icon_places(const PathResolver::Env& env = PathResolver::process_env());

std::filesystem::path tray_icon_folder(const std::filesystem::path& base, std::string_view program, pid_t pid);

// Writes the icon file `name` into `folder` when that is set and takes it, else into the first
// place that does (making this run's folder there, and removing the one that failed), and leaves
// `folder` naming the folder it went to. Answers the icon's path; an error only when no place
// takes it.
base::Result<std::filesystem::path> write_tray_icon_file(std::filesystem::path& folder, const TrayIconPlaces& places,
                                                         std::string_view program, pid_t pid, std::string_view name,
                                                         std::string_view png);

// The same for this run (the program name as GLib knows it, this process), remembering its folder
// for own_tray_icon_folder.
base::Result<std::filesystem::path> write_own_tray_icon(std::string_view name, std::string_view png);

// This run's folder, empty before the first icon; safe from any thread.
std::filesystem::path own_tray_icon_folder();

// Makes the folder, readable by this user only, and checks that it is this user's own folder (and
// no link to somewhere else) before anything is written into it.
base::Status make_tray_icon_folder(const std::filesystem::path& folder);

// Removes the folder and the icons in it, if it is this user's folder; nothing else.
void remove_tray_icon_folder(const std::filesystem::path& folder);

// Removes the folders of `program` whose process no longer runs, in every place.
void remove_stale_tray_icon_folders(const TrayIconPlaces& places, std::string_view program);
void remove_stale_tray_icon_folders(const std::filesystem::path& base, std::string_view program);

}  // namespace quillmore::framework::gtk
