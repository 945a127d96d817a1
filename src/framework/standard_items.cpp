/*
 * Gives the standard menu items their fixed labels and shortcuts, and carries out the ones that
 * are not editing actions on AppCore's behalf. standard_label and standard_accelerator map each
 * kind to its text. is_edit_item picks out the kinds the toolkit handles itself.
 * carry_out_standard_item first settles which window the item acts on, then dispatches on the kind
 * to the backend. A backend failure is logged as a warning rather than returned.
 */
#include "framework/standard_items.h"

#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/log_targets.h"
#include "log/log.h"

namespace quillmore::framework {

std::string standard_label(PredefinedKind kind, std::string_view app_name) {
  switch (kind) {
    case PredefinedKind::about: return fmt::format("About {}", app_name);
    // A separator has no label.
    case PredefinedKind::separator: return "";
    case PredefinedKind::undo: return "Undo";
    case PredefinedKind::redo: return "Redo";
    case PredefinedKind::cut: return "Cut";
    case PredefinedKind::copy: return "Copy";
    case PredefinedKind::paste: return "Paste";
    case PredefinedKind::select_all: return "Select All";
    case PredefinedKind::minimize: return "Minimize";
    case PredefinedKind::maximize: return "Maximize";
    case PredefinedKind::fullscreen: return "Toggle Full Screen";
    case PredefinedKind::close_window: return "Close Window";
    case PredefinedKind::hide: return fmt::format("Hide {}", app_name);
    case PredefinedKind::hide_others: return "Hide Others";
    case PredefinedKind::show_all: return "Show All";
    case PredefinedKind::services: return "Services";
    case PredefinedKind::quit: return fmt::format("Quit {}", app_name);
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

// The shortcuts GTK applications use for the standard actions.
std::optional<Accelerator> standard_accelerator(PredefinedKind kind) {
  const char* text = nullptr;
  switch (kind) {
    case PredefinedKind::undo: text = "Ctrl+Z"; break;
    case PredefinedKind::redo: text = "Ctrl+Shift+Z"; break;
    case PredefinedKind::cut: text = "Ctrl+X"; break;
    case PredefinedKind::copy: text = "Ctrl+C"; break;
    case PredefinedKind::paste: text = "Ctrl+V"; break;
    case PredefinedKind::select_all: text = "Ctrl+A"; break;
    case PredefinedKind::close_window: text = "Ctrl+W"; break;
    case PredefinedKind::quit: text = "Ctrl+Q"; break;
    case PredefinedKind::fullscreen: text = "F11"; break;
    // About, minimize, maximize, hide, hide others, show all, services and separator have no
    // shortcut.
    default: return std::nullopt;
  }
  auto accelerator = Accelerator::parse(text);
  // A shortcut text that Accelerator::parse rejects also gives no shortcut, not an error.
  if (!accelerator) return std::nullopt;
  return std::move(accelerator).value();
}

bool is_edit_item(PredefinedKind kind) {
  switch (kind) {
    case PredefinedKind::undo:
    case PredefinedKind::redo:
    case PredefinedKind::cut:
    case PredefinedKind::copy:
    case PredefinedKind::paste:
    case PredefinedKind::select_all:
      return true;
    default:
      return false;
  }
}

namespace detail {

// The configured product name wins; without one, the package name is used.
std::string AppCore::app_name() const { return context.config.product_name.value_or(context.package.name); }

void AppCore::carry_out_standard_item(const MenuItemSpec& spec, WindowId window) {
  constexpr std::string_view target = log_targets::core;
  // The menu bar's own window, else the focused one; the status item's menu belongs to none.
  std::optional<WindowId> acting;
  // A window that window_label knows acts for itself. Otherwise, as for the status item's menu,
  // the first window the backend reports as focused acts, if there is one.
  if (window_label(window)) {
    acting = window;
  } else {
    // The ids are copied under the mutex and the backend is asked afterwards, so no backend call
    // runs while the mutex is held. A failed focus query counts as not focused.
    std::vector<WindowId> ids;
    {
      std::lock_guard lock(mutex);
      for (const auto& [id, window_spec] : windows) ids.push_back(id);
    }
    for (WindowId id : ids) {
      auto focused = backend->window_is_focused(id);
      if (focused && *focused) {
        acting = id;
        break;
      }
    }
  }

  // Starts as success, so branches that do nothing leave nothing to log.
  base::Status status;
  switch (spec.predefined) {
    case PredefinedKind::quit:
      // Quits through the handle with code 0 and returns before the logging step.
      handle().exit(0);
      return;
    case PredefinedKind::hide:
      status = backend->hide_app();
      break;
    case PredefinedKind::about: {
      AboutMetadata about;
      // The item's own About metadata wins over the application-wide metadata, which is read under
      // the mutex. A missing name is filled in with app_name.
      if (spec.about) {
        about = *spec.about;
      } else {
        std::lock_guard lock(mutex);
        about = this->about.value_or(AboutMetadata{});
      }
      if (!about.name) about.name = app_name();
      // Passes 0 when no acting window was found.
      status = backend->show_about(acting.value_or(0), about);
      break;
    }
    case PredefinedKind::close_window:
      // A close request like the window's own button: its handlers may refuse it.
      if (acting) close_window(*acting);
      return;
    case PredefinedKind::minimize:
      // Without an acting window nothing happens and nothing is logged.
      if (acting) status = backend->minimize_window(*acting);
      break;
    case PredefinedKind::maximize:
    case PredefinedKind::fullscreen: {
      if (!acting) return;
      // Toggles the current state: a window whose geometry reports maximized true is set to false,
      // and the reverse. A failed geometry query becomes the logged status.
      auto geometry = backend->window_geometry(*acting);
      if (!geometry) {
        status = base::error(geometry.error());
      } else if (spec.predefined == PredefinedKind::maximize) {
        status = backend->set_window_maximized(*acting, !geometry->maximized);
      } else {
        status = backend->set_window_fullscreen(*acting, !geometry->fullscreen);
      }
      break;
    }
    default:
      return;  // the edit items are the toolkit's; the others have no counterpart here
  }
  if (!status) log::warn(target, "the standard item `{}` failed: {}", spec.text, status.error());
}

}  // namespace detail

}  // namespace quillmore::framework
