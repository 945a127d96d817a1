#pragma once
// How the framework's menus look on GTK, kept free of toolkit types so that it can be checked on
// its own: which entries are shown, and the key names of shortcuts.

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "framework/menu.h"

namespace quillmore::framework::gtk {

// macOS-only standard items have no counterpart here and are left out.
inline bool has_gtk_counterpart(const MenuItemSpec& spec) {
  if (spec.kind != MenuItemKind::predefined) return true;
  switch (spec.predefined) {
    case PredefinedKind::services:
    case PredefinedKind::hide_others:
    case PredefinedKind::show_all:
      return false;
    default:
      return true;
  }
}

inline bool is_separator(const MenuItemSpec& spec) {
  return spec.kind == MenuItemKind::predefined && spec.predefined == PredefinedKind::separator;
}

// The positions of the entries that are shown: items without a counterpart are dropped, and so
// is every separator that would open or close the menu or follow another one (leaving out an
// item must not leave two lines in a row).
inline std::vector<std::size_t> shown_entries(const std::vector<MenuItemSpec>& entries) {
  std::vector<std::size_t> shown;
  bool last_was_separator = true;  // nothing shown yet counts as a line already there
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!has_gtk_counterpart(entries[i])) continue;
    bool separator = is_separator(entries[i]);
    if (separator && last_was_separator) continue;
    shown.push_back(i);
    last_was_separator = separator;
  }
  if (!shown.empty() && is_separator(entries[shown.back()])) shown.pop_back();
  return shown;
}

// The GDK key name of an accelerator's key ("q", "equal", "F5", "Page_Up"); letters are given in
// lower case, since the shift state is a modifier of its own. Nullopt for a key GDK cannot name.
inline std::optional<std::string> accelerator_key_name(std::string_view key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, base::ascii_lower(static_cast<char>(c)));
    switch (c) {
      case ',': return "comma";
      case '.': return "period";
      case '=': return "equal";
      case '-': return "minus";
      case '+': return "plus";
      case '/': return "slash";
      case '\\': return "backslash";
      case ';': return "semicolon";
      case '\'': return "apostrophe";
      case '`': return "grave";
      case '[': return "bracketleft";
      case ']': return "bracketright";
      default: return std::nullopt;
    }
  }
  struct Named {
    std::string_view framework;
    std::string_view gdk;
  };
  static constexpr Named named[] = {
      {"Space", "space"},   {"Tab", "Tab"},       {"Enter", "Return"},     {"Return", "Return"},
      {"Escape", "Escape"}, {"Backspace", "BackSpace"}, {"Delete", "Delete"}, {"Up", "Up"},
      {"Down", "Down"},     {"Left", "Left"},     {"Right", "Right"},      {"Home", "Home"},
      {"End", "End"},       {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"}, {"Insert", "Insert"},
      {"Plus", "plus"},     {"Minus", "minus"},   {"Comma", "comma"},      {"Period", "period"},
  };
  for (const auto& n : named) {
    if (n.framework == key) return std::string(n.gdk);
  }
  if (key.size() >= 2 && (key[0] == 'F' || key[0] == 'f')) {
    std::string digits(key.substr(1));
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    int n = std::stoi(digits);
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace quillmore::framework::gtk
