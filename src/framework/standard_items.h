#pragma once
// The standard menu items as this desktop shows them: their labels and shortcuts, given to every
// backend alike, and which of them are the toolkit's own editing actions. What the others do is
// the framework's (AppCore::menu_item_activated).

#include <optional>
#include <string>
#include <string_view>

#include "framework/menu.h"

namespace quillmore::framework {

// `app_name` stands in the labels that name the application (About, Hide, Quit).
std::string standard_label(PredefinedKind kind, std::string_view app_name);
std::optional<Accelerator> standard_accelerator(PredefinedKind kind);

// Undo, redo, cut, copy, paste and select all act on the focused web view, which only the toolkit
// reaches: the backend carries them out and reports nothing.
bool is_edit_item(PredefinedKind kind);

}  // namespace quillmore::framework
