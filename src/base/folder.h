#pragma once
// Folders handled through their descriptors, never through a symbolic link: listing one, removing
// a tree that someone else may have planted links in, and the names that mkstemp and mkdtemp
// make. The updater, downloads and atomic files all clear away what an earlier run left with these.

#include <string>
#include <string_view>
#include <vector>

namespace quillmore::base {

// The names in the opened folder `dir`, without "." and "..".
std::vector<std::string> names_in(int dir);

// Removes `name` in the opened folder `dir`, a folder with all it holds, never following a link: a
// link is removed itself. True when it is gone (also when nothing was there); false with errno set.
bool remove_at(int dir, const std::string& name);

// Empties the opened folder `folder` the same way, so that what is removed is the folder that the
// caller opened and checked, not one that has taken its name since.
bool remove_contents(int folder);

// Whether `name` is `prefix` followed by the six letters or digits that mkstemp and mkdtemp put in
// for the "XXXXXX" of their template.
bool is_temporary_name(std::string_view name, std::string_view prefix);

}  // namespace quillmore::base
