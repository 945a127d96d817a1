// Menus: the framework's items and menus, shown with GTK widgets in each window's menu bar and in
// status-item menus; shortcuts; the edit items mapped to the web view's editing commands.

#include <fmt/format.h>

#include <algorithm>

#include "framework/gtk/backend_impl.h"
#include "framework/gtk/menu_layout.h"
#include "framework/standard_items.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

// What a widget's signal handler needs: the backend, the item and the window. Each connection gets
// its own heap copy, which drop_ref frees when GLib lets go of that handler.
struct ItemRef {
  GtkBackend* backend;
  MenuItemId item;
  WindowId window;
};

ItemRef* ref_of(gpointer data) { return static_cast<ItemRef*>(data); }
void drop_ref(gpointer data, GClosure*) { delete ref_of(data); }

// Passes the widget on, because the check-item path reads the new state from that very widget.
void on_activate(GtkMenuItem* widget, gpointer data) {
  ref_of(data)->backend->menu_item_chosen(ref_of(data)->item, ref_of(data)->window, GTK_WIDGET(widget));
}

// Keeps items_ in step with GTK: a widget destroyed by a re-render or a replaced menu bar leaves
// the item's list, so the setters never reach it.
void on_item_destroy(GtkWidget* widget, gpointer data) {
  ref_of(data)->backend->item_widget_gone(ref_of(data)->item, widget);
}

// For example, CmdOrCtrl+Shift gives GDK_CONTROL_MASK | GDK_SHIFT_MASK; Alt is GDK's MOD1.
GdkModifierType modifiers_of(const Accelerator& accelerator) {
  unsigned mods = 0;
  // "CmdOrCtrl" is Control here.
  if (accelerator.cmd_or_ctrl || accelerator.ctrl) mods |= GDK_CONTROL_MASK;
  if (accelerator.shift) mods |= GDK_SHIFT_MASK;
  if (accelerator.alt) mods |= GDK_MOD1_MASK;
  if (accelerator.super) mods |= GDK_SUPER_MASK;
  return GdkModifierType(mods);
}

// The key name goes through GDK's keyval table, and a name GDK does not know adds no shortcut.
// GTK_ACCEL_VISIBLE shows the shortcut beside the label.
void add_accelerator(GtkWidget* widget, GtkAccelGroup* group, const Accelerator& accelerator) {
  auto name = accelerator_key_name(accelerator.key);
  guint keyval = name ? gdk_keyval_from_name(name->c_str()) : GDK_KEY_VoidSymbol;
  if (keyval == GDK_KEY_VoidSymbol) return;  // checked when the item was made
  gtk_widget_add_accelerator(widget, "activate", group, keyval, modifiers_of(accelerator), GTK_ACCEL_VISIBLE);
}

// The dialog is not modal; any response, including closing it, destroys it.
void on_about_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

}  // namespace

// --- the widgets of the framework's items and menus ---------------------------------------------

base::Status GtkBackend::create_menu_item(MenuItemId id, const MenuItemSpec& spec) {
  // Records only an empty widget slot. The spec is not kept here, because render reads it back
  // from events_ each time. Rejects a duplicate id, a shortcut key with no name on this desktop,
  // and a submenu whose menu does not exist yet.
  if (items_.count(id)) return base::error(fmt::format("menu item {} exists already", id));
  if (spec.accelerator && !accelerator_key_name(spec.accelerator->key)) {
    return base::error(fmt::format("accelerator `{}` has no key on this desktop", spec.accelerator->text));
  }
  // So a submenu's menu has to be created before the item that opens it.
  if (spec.kind == MenuItemKind::submenu && !menus_.count(spec.submenu)) {
    return base::error(fmt::format("submenu `{}` has no menu", spec.text));
  }
  items_[id] = ItemWidgets{};
  return {};
}

// Every listed item must already exist. The list itself is not kept, because render asks events_
// for the entries.
base::Status GtkBackend::create_menu(MenuId id, const std::vector<MenuItemId>& items) {
  if (menus_.count(id)) return base::error(fmt::format("menu {} exists already", id));
  for (MenuItemId item : items) {
    if (!items_.count(item)) return base::error(fmt::format("no menu item {}", item));
  }
  menus_[id] = MenuShells{};
  return {};
}

// The position is not used: every shell that shows the menu is rebuilt from events_'s entries, so
// the new entry appears only if the model already holds it.
base::Status GtkBackend::menu_insert(MenuId menu, MenuItemId item, std::size_t) {
  if (!menus_.count(menu)) return base::error(fmt::format("no menu {}", menu));
  if (!items_.count(item)) return base::error(fmt::format("no menu item {}", item));
  render_menu_everywhere(menu);
  return {};
}

// As with insertion, the item drops out because the rebuild reads the model.
base::Status GtkBackend::menu_remove(MenuId menu, MenuItemId) {
  if (!menus_.count(menu)) return base::error(fmt::format("no menu {}", menu));
  render_menu_everywhere(menu);
  return {};
}

base::Status GtkBackend::menu_item_set_text(MenuItemId item, const std::string& text) {
  auto it = items_.find(item);
  if (it == items_.end()) return base::error(fmt::format("no menu item {}", item));
  // An item has one widget per shell that shows it, such as each window's menu bar or a
  // status-item menu. Separators have no label to set.
  for (GtkWidget* widget : it->second.widgets) {
    if (!GTK_IS_SEPARATOR_MENU_ITEM(widget)) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
  }
  return {};
}

base::Status GtkBackend::menu_item_set_enabled(MenuItemId item, bool enabled) {
  auto it = items_.find(item);
  if (it == items_.end()) return base::error(fmt::format("no menu item {}", item));
  for (GtkWidget* widget : it->second.widgets) gtk_widget_set_sensitive(widget, enabled);
  return {};
}

base::Status GtkBackend::menu_item_set_checked(MenuItemId item, bool checked) {
  auto it = items_.find(item);
  if (it == items_.end()) return base::error(fmt::format("no menu item {}", item));
  for (GtkWidget* widget : it->second.widgets) set_widget_checked_silently(widget, checked);
  return {};
}

// Changing a check item's state makes GTK emit "activate". setting_check_ tells menu_item_chosen
// to ignore that emission, so a change made by the program is not reported as a click.
void GtkBackend::set_widget_checked_silently(GtkWidget* widget, bool checked) {
  if (!GTK_IS_CHECK_MENU_ITEM(widget)) return;
  // Restoring the old value rather than false keeps the flag on when this runs inside another
  // silent set.
  bool was = setting_check_;
  setting_check_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  setting_check_ = was;
}

base::Status GtkBackend::set_app_menu(MenuId menu) {
  if (!menus_.count(menu)) return base::error(fmt::format("no menu {}", menu));
  // `menu` is only checked; install_menubar reads the app menu from events_. Windows being
  // destroyed are skipped so that no bar is packed into them.
  for (auto& [id, entry] : windows_) {
    if (!entry->destroying) install_menubar(*entry);
  }
  return {};
}

// --- showing the model ---------------------------------------------------------------------------

void GtkBackend::install_menubar(WindowEntry& entry) {
  // Destroying the old bar removes its widgets from items_ through their destroy handlers, and
  // reset releases its shell, so the shell's weak entry in menus_ expires.
  if (entry.menubar) {
    gtk_widget_destroy(entry.menubar->widget);
    entry.menubar.reset();
  }
  auto app_menu = events_->app_menu();
  // With no app menu, or one unknown here, the window has no menu bar.
  if (!app_menu || !menus_.count(*app_menu)) return;
  GtkWidget* bar = gtk_menu_bar_new();
  gtk_box_pack_start(GTK_BOX(entry.box), bar, FALSE, FALSE, 0);
  entry.menubar = show_menu(bar, *app_menu, entry.id, entry.accel);
  gtk_widget_show(bar);
}

// menus_ holds only weak pointers to shells. The returned shared_ptr is held by whoever shows the
// menu (a window's menu bar, a status item, or a parent shell's children), and the shell stops
// being rendered once they let go.
std::shared_ptr<MenuShell> GtkBackend::show_menu(GtkWidget* shell_widget, MenuId menu, WindowId window,
                                                 GtkAccelGroup* accel) {
  auto shell = std::make_shared<MenuShell>();
  shell->widget = shell_widget;
  shell->menu = menu;
  shell->window = window;
  shell->accel = accel;
  // Registering the shell lets later changes to this menu rebuild it.
  menus_[menu].shells.push_back(shell);
  render(*shell);
  return shell;
}

void GtkBackend::render_menu_everywhere(MenuId menu) {
  // Callers have checked the menu already; operator[] would otherwise add an empty entry.
  auto& shells = menus_[menu].shells;
  std::erase_if(shells, [](const std::weak_ptr<MenuShell>& s) { return s.expired(); });
  // Iterating a copy also keeps the loop valid if push_back reallocates the shell list.
  auto live = shells;  // rendering may add shells of submenus
  for (const auto& weak : live) {
    if (auto shell = weak.lock()) render(*shell);
  }
}

// Destroys the widgets shown before (their destroy handlers remove them from items_) and drops the
// child shells so submenu shells expire. It then builds the menu again from the model, skipping
// entries that events_ has no spec for or that were never created here.
void GtkBackend::render(MenuShell& shell) {
  for (GtkWidget* widget : shell.widgets) gtk_widget_destroy(widget);
  shell.widgets.clear();
  shell.children.clear();
  std::vector<MenuItemId> ids;
  std::vector<MenuItemSpec> specs;
  for (MenuItemId id : events_->menu_entries(shell.menu)) {
    if (auto spec = events_->menu_item(id); spec && items_.count(id)) {
      ids.push_back(id);
      specs.push_back(std::move(*spec));
    }
  }
  // shown_entries returns indices into specs, and ids lines up with specs index for index.
  for (std::size_t at : shown_entries(specs)) {
    GtkWidget* widget = make_item_widget(ids[at], specs[at], shell);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell.widget), widget);
    gtk_widget_show(widget);
    shell.widgets.push_back(widget);
  }
}

GtkWidget* GtkBackend::make_item_widget(MenuItemId id, const MenuItemSpec& spec, MenuShell& shell) {
  GtkWidget* widget = nullptr;
  // Whether "activate" is routed to menu_item_chosen; a submenu's parent item and a separator
  // report no choice.
  bool reacts = true;
  switch (spec.kind) {
    case MenuItemKind::plain:
      widget = gtk_menu_item_new_with_label(spec.text.c_str());
      break;
    case MenuItemKind::check:
      widget = gtk_check_menu_item_new_with_label(spec.text.c_str());
      // Set before the activate handler is connected, so the initial state is not reported as a
      // click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), spec.checked);
      break;
    case MenuItemKind::submenu: {
      widget = gtk_menu_item_new_with_label(spec.text.c_str());
      GtkWidget* menu = gtk_menu_new();
      // The child shell lives as long as this shell's children list holds it. It shares this
      // shell's window and shortcut group, so shortcuts inside submenus work too.
      shell.children.push_back(show_menu(menu, spec.submenu, shell.window, shell.accel));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
      reacts = false;
      break;
    }
    case MenuItemKind::predefined:
      if (spec.predefined == PredefinedKind::separator) {
        widget = gtk_separator_menu_item_new();
        reacts = false;
      } else {
        widget = gtk_menu_item_new_with_label(spec.text.c_str());
      }
      break;
  }
  gtk_widget_set_sensitive(widget, spec.enabled);
  // Status-item menus pass no shortcut group, so their items get no shortcuts.
  if (spec.accelerator && shell.accel) add_accelerator(widget, shell.accel, *spec.accelerator);
  if (reacts) {
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new ItemRef{this, id, shell.window}, drop_ref,
                          GConnectFlags(0));
  }
  // Every widget, separators included, gets a destroy handler, so items_ drops every widget GTK
  // destroys.
  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_item_destroy), new ItemRef{this, id, shell.window}, drop_ref,
                        GConnectFlags(0));
  items_[id].widgets.push_back(widget);
  return widget;
}

void GtkBackend::item_widget_gone(MenuItemId item, GtkWidget* widget) {
  auto it = items_.find(item);
  if (it != items_.end()) std::erase(it->second.widgets, widget);
}

// --- choosing an item ----------------------------------------------------------------------------

void GtkBackend::menu_item_chosen(MenuItemId item, WindowId window, GtkWidget* widget) {
  auto it = items_.find(item);
  auto spec = events_->menu_item(item);
  // An item removed from the model or never created here is ignored.
  if (it == items_.end() || !spec) return;
  if (spec->kind == MenuItemKind::check) {
    if (setting_check_) return;  // the program set it; that is no click
    // By the time "activate" arrives, GTK has already toggled this widget, so reading it gives the
    // new state. The copies in other shells are then set to match without reporting.
    bool checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    for (GtkWidget* other : it->second.widgets) {
      if (other != widget) set_widget_checked_silently(other, checked);
    }
    events_->menu_item_activated(item, checked, window);
    return;
  }
  // Edit items act on the web view directly and are not passed to events_.
  if (spec->kind == MenuItemKind::predefined && is_edit_item(spec->predefined)) {
    run_edit_item(spec->predefined, window);
    return;
  }
  events_->menu_item_activated(item, std::nullopt, window);
}

void GtkBackend::run_edit_item(PredefinedKind kind, WindowId window) {
  WindowEntry* entry = acting_window(window);
  // With no window to act on, the choice does nothing.
  if (!entry) return;
  const char* command = nullptr;
  switch (kind) {
    case PredefinedKind::undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
    case PredefinedKind::redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
    case PredefinedKind::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
    case PredefinedKind::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
    case PredefinedKind::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
    case PredefinedKind::select_all: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    // Other predefined kinds have no editing command and do nothing here.
    default: return;
  }
  webkit_web_view_execute_editing_command(entry->view, command);
}

base::Status GtkBackend::show_about(WindowId parent, const AboutMetadata& about) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* box = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(box, about.name->c_str());
  if (about.version) gtk_about_dialog_set_version(box, about.version->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(box, about.copyright->c_str());
  if (about.comments) gtk_about_dialog_set_comments(box, about.comments->c_str());
  if (about.license) gtk_about_dialog_set_license(box, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(box, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(box, about.website_label->c_str());
  // GTK takes a NULL-terminated array. The pointers point into about.authors, which lives through
  // the call.
  std::vector<const char*> authors;
  for (const auto& author : about.authors) authors.push_back(author.c_str());
  if (!authors.empty()) {
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(box, authors.data());
  }
  // With an unknown parent, the dialog is shown on its own.
  if (WindowEntry* entry = window_entry(parent)) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(entry->window));
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_about_response), nullptr);
  gtk_widget_show(dialog);
  return {};
}

}  // namespace quillmore::framework::gtk
