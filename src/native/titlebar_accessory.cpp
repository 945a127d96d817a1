/*
 * Keeps the main window's notifications-off button in step with the wanted title.
 * update_titlebar_accessory, on the main thread only, stores the click action in titlebar_action,
 * then compares the wanted title with the accessory in the slot and keeps, removes or replaces it.
 * build_accessory makes a QuillmoreTitlebarBadgeTarget instance, whose clicked: method runs the
 * stored action, puts an orange button in a padded view and hands that view's controller to the
 * window. MainWindowTitlebar finds the framework window by its label through a weak application
 * handle.
 */
#include "native/titlebar_accessory.h"

#include <mutex>
#include <utility>
#include <vector>

#include "platform/macos/foundation.h"
#include "process/fatal.h"

namespace quillmore::native {

namespace pm = platform::macos;

base::OnceCell<TitlebarAction> titlebar_action;

namespace {

constexpr const char* kClassName = "QuillmoreTitlebarBadgeTarget";
constexpr const char* kClickedSelector = "clicked:";
// No result; receiver, selector, the sender.
constexpr const char* kClickedTypes = "v@:@";
constexpr const char* kSymbol = "bell.slash.fill";

// The sender is ignored; before any action is stored a click does nothing.
pm::Value clicked(const pm::Id&, std::vector<pm::Value>&) {
  if (const TitlebarAction* action = titlebar_action.get()) (*action)();
  return {};
}

// The main window's top bar, as the stand-in's NSWindow sees it. It holds the application weakly:
// a window that outlives the application shows nothing more.
class MainWindowTitlebar final : public pm::NativeTitlebar {
 public:
  // Only the weak handle and the label are kept, so each show or remove looks the window up again.
  MainWindowTitlebar(const framework::AppHandle& app, std::string label) : app_(app.weak()), label_(std::move(label)) {}

  void show_button(const pm::TitlebarButtonLook& look, std::function<void()> click) override {
    set(framework::TitlebarAccessorySpec{look.title, look.icon, look.tooltip, look.orange}, std::move(click));
  }
  void remove_button() override { set(std::nullopt, nullptr); }

 private:
  // A null spec removes the accessory; with the application or the window gone the call is
  // dropped.
  void set(std::optional<framework::TitlebarAccessorySpec> spec, std::function<void()> click) {
    auto app = app_.lock();
    if (!app) return;
    auto window = app->get_window(label_);
    if (!window) return;
    (void)window->set_titlebar_accessory(std::move(spec), std::move(click));  // a window going away shows nothing
  }

  framework::WeakAppHandle app_;
  std::string label_;
};

TitlebarAccessory build_accessory(const std::shared_ptr<pm::NSWindow>& window, const std::string& title) {
  // This instance becomes the button's target; the returned TitlebarAccessory keeps it alive.
  pm::Id target = pm::class_createInstance(declare_titlebar_badge_target());
  if (!target) process::end_process("cannot make an instance of QuillmoreTitlebarBadgeTarget");

  // A click sends clicked: to the target, which runs titlebar_action.
  auto button = pm::NSButton::button_with_title(title, target, kClickedSelector);
  button->set_control_size(pm::ControlSize::small);
  button->set_font(pm::system_font_of_size(pm::system_font_size_for_control_size(pm::ControlSize::small)));
  button->set_bezel_color(pm::NSColor::systemOrangeColor());
  // Without the symbol the button shows its title alone.
  if (auto image = pm::image_with_system_symbol_name(kSymbol, std::nullopt)) {
    button->set_image(*image);
    button->set_image_position(pm::kImageLeading);
  }
  button->set_tool_tip(std::string(kTitlebarTooltip));
  button->size_to_fit();
  const pm::NSRect frame = button->frame();
  // The view is 10 wider and 8 taller than the fitted button, so a 120 by 22 button gets a 130 by
  // 30 view with 4 above and below.
  auto view = pm::NSView::init_with_frame(pm::NSRect{{0, 0}, {frame.size.width + 10, frame.size.height + 8}});
  button->set_frame_origin(pm::NSPoint{0, 4});
  // Flexible top and bottom margins keep the button centred when the view's height changes.
  button->set_autoresizing_mask(pm::kViewMinYMargin | pm::kViewMaxYMargin);
  view->add_subview(button);

  auto controller = pm::NSTitlebarAccessoryViewController::make();
  controller->set_view(view);
  controller->set_layout_attribute(pm::kLayoutAttributeTrailing);
  window->add_titlebar_accessory_view_controller(controller);
  return TitlebarAccessory{title, std::move(controller), std::move(target)};
}

}  // namespace

// thread_local gives each thread its own slot, so only the main thread's slot ever holds an
// accessory.
std::optional<TitlebarAccessory>& titlebar_accessory_slot() {
  thread_local std::optional<TitlebarAccessory> slot;
  return slot;
}

// call_once makes every later call answer the same class; a declaration that fails ends the
// process.
pm::Class* declare_titlebar_badge_target() {
  static std::once_flag once;
  static pm::Class* declared = nullptr;
  std::call_once(once, [] {
    pm::Class* cls = pm::objc_allocateClassPair(pm::objc_getClass("NSObject"), kClassName, 0);
    if (!cls) process::end_process("cannot declare the class QuillmoreTitlebarBadgeTarget");
    pm::class_addMethod(cls, kClickedSelector, clicked, kClickedTypes);
    if (const pm::Protocol* protocol = pm::objc_getProtocol("NSObject")) pm::class_addProtocol(cls, protocol);
    pm::objc_registerClassPair(cls);
    declared = cls;
  });
  return declared;
}

void update_titlebar_accessory(const framework::AppHandle& app, std::optional<std::string> wanted,
                               std::function<void(const framework::AppHandle&)> on_click) {
  auto main = app.get_window("main");
  if (!main) return;
  auto native = main->ns_window();
  if (!native) return;
  // The AppKit calls that follow are made only on the main thread.
  if (!pm::is_main_thread()) return;

  // The action holds the application weakly, so that the process-wide cell keeps no application
  // alive after it has gone.
  titlebar_action.set([weak = app.weak(), on_click = std::move(on_click)] {
    if (auto running = weak.lock()) on_click(*running);
  });

  auto& slot = titlebar_accessory_slot();
  // Nothing to do when none is shown and none wanted, or the shown title equals the wanted one,
  // e.g. "Notifications are off" twice.
  if ((!slot && !wanted) || (slot && wanted && slot->title == *wanted)) return;
  if (slot) {
    // The slot is emptied before the controller leaves its parent; `shown` is dropped at the end
    // of the block.
    TitlebarAccessory shown = std::move(*slot);
    slot.reset();
    shown.view_controller->remove_from_parent_view_controller();
  }
  if (!wanted) return;
  // The window is built over the main window's label, so the accessory reaches the framework
  // window of that label.
  auto window = std::make_shared<pm::NSWindow>(std::make_shared<MainWindowTitlebar>(app, native->label));
  slot = build_accessory(window, *wanted);
}

// The view controller stays in the window; only the slot is emptied.
void reset_titlebar_accessory_for_tests() { titlebar_accessory_slot().reset(); }

}  // namespace quillmore::native
