// The gtk backend's status item on the real desktop: the AppIndicator, its secondary activation and
// the count pills drawn into its picture.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// A middle click reaches the indicator as SecondaryActivate, which activates the item it was given,
// but only a visible, sensitive one inside its menu: that item stays out of sight under a hidden
// entry, and every new menu brings its own.
TEST_F(GtkBackendTest, TheStatusItemsSecondaryActivationIsReportedAsItsOwn) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  TraySpec spec;
  spec.id = "secondary";
  spec.menu = menu({open_main});
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  AppIndicator* indicator = backend->native_indicator(id);
  ASSERT_NE(indicator, nullptr);
  for (std::size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    GtkWidget* shown = GTK_WIDGET(app_indicator_get_menu(indicator));
    GtkWidget* target = app_indicator_get_secondary_activate_target(indicator);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(target));
    EXPECT_TRUE(gtk_widget_get_sensitive(target));
    GtkWidget* holder = gtk_menu_get_attach_widget(GTK_MENU(gtk_widget_get_parent(target)));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(holder), shown);
    EXPECT_FALSE(gtk_widget_get_visible(holder));
    EXPECT_EQ(labels_of(shown), std::vector<std::string>{"Open Quillmore"});

    EXPECT_TRUE(gtk_widget_activate(target));
    EXPECT_EQ(recorder->secondary_activations, std::vector<TrayId>(round, id));
    ASSERT_TRUE(backend->tray_set_menu(id, spec.menu));
  }
  EXPECT_TRUE(recorder->menu_events.empty());
}

TEST_F(GtkBackendTest, TheStatusItemRunsWithoutAnIndicatorHost) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  TraySpec spec;
  spec.id = "main";
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(2 * 2 * 4, 0x80), 2, 2).value();
  spec.icon_as_template = true;
  spec.tooltip = "Quillmore";
  spec.menu = menu({open_main});
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  AppIndicator* indicator = backend->native_indicator(id);
  ASSERT_NE(indicator, nullptr);
  EXPECT_STREQ(app_indicator_get_title(indicator), "Quillmore");
  EXPECT_EQ(labels_of(GTK_WIDGET(app_indicator_get_menu(indicator))), std::vector<std::string>{"Open Quillmore"});

  // The icon is a PNG that only this user can read, in a folder only this user can enter.
  auto icon = backend->tray_icon_file(id);
  std::ifstream png(icon, std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  struct stat file_info {}, folder_info {};
  ASSERT_EQ(::stat(icon.c_str(), &file_info), 0);
  ASSERT_EQ(::stat(icon.parent_path().c_str(), &folder_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_info.st_mode & 0777, 0700u);

  EXPECT_TRUE(backend->tray_set_title(id, std::string("3")));
  EXPECT_STREQ(app_indicator_get_label(indicator), "3");
  EXPECT_TRUE(backend->tray_set_tooltip(id, std::string("Quillmore · 3 conversations waiting for you")));
  EXPECT_STREQ(app_indicator_get_title(indicator), "Quillmore · 3 conversations waiting for you");
  EXPECT_TRUE(backend->tray_set_icon(id, Image::from_rgba(std::vector<std::uint8_t>(4, 0), 1, 1).value(), false));
  EXPECT_FALSE(std::filesystem::exists(icon));  // the old picture does not pile up
  EXPECT_TRUE(std::filesystem::exists(backend->tray_icon_file(id)));
  spin_for(200ms);  // the indicator looks for a host on the bus and finds none
}

TEST_F(GtkBackendTest, ThePillsAreDrawnIntoTheStatusItemsPictureRightOfTheIcon) {
  TraySpec spec;
  spec.id = "pills";
  spec.icon = Image::from_rgba(std::vector<std::uint8_t>(44 * 44 * 4, 0), 44, 44).value();  // transparent
  TrayId id = next_id++;
  ASSERT_TRUE(backend->create_tray(id, spec));
  const Rgb red{255, 59, 48}, blue{0, 122, 255};
  ASSERT_TRUE(backend->tray_set_pills(id, {TrayPill{"2", red}, TrayPill{"99+", blue}}));

  ErrorPtr error;
  GObjectPtr<GdkPixbuf> picture(gdk_pixbuf_new_from_file(backend->tray_icon_file(id).c_str(), error.out()));
  ASSERT_TRUE(picture) << (error ? error->message : "");
  const int width = gdk_pixbuf_get_width(picture.get());
  EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 44);
  // At the icon's scale of 2: 18 points for the one-digit pill, more for "99+".
  EXPECT_GT(width, 44 + 36 + 36);
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
  auto pixel = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return std::tuple<int, int, int, int>(p[0], p[1], p[2], channels == 4 ? p[3] : 255);
  };
  auto is = [](std::tuple<int, int, int, int> p, Rgb c) {
    auto [r, g, b, a] = p;
    return a == 255 && std::abs(r - c.red) < 8 && std::abs(g - c.green) < 8 && std::abs(b - c.blue) < 8;
  };
  int first_red = -1, last_red = -1, first_blue = -1, white = 0;
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < 44; ++y) {
      auto p = pixel(x, y);
      if (is(p, red)) {
        if (first_red < 0) first_red = x;
        last_red = x;
      }
      if (is(p, blue) && first_blue < 0) first_blue = x;
      if (is(p, Rgb{255, 255, 255})) ++white;
    }
  }
  // The icon's columns stay the icon's; the red field starts 3 points after it, the blue one after red.
  EXPECT_GE(first_red, 44 + 6);
  EXPECT_LE(first_red, 44 + 6 + 3);
  EXPECT_GT(first_blue, last_red);
  EXPECT_GT(white, 20) << "the labels are drawn in white";
  EXPECT_EQ(std::get<3>(pixel(45, 22)), 0) << "the gap before a pill stays clear";

  // Without pills the picture is the icon again.
  ASSERT_TRUE(backend->tray_set_pills(id, {}));
  GObjectPtr<GdkPixbuf> plain(gdk_pixbuf_new_from_file(backend->tray_icon_file(id).c_str(), error.out()));
  ASSERT_TRUE(plain);
  EXPECT_EQ(gdk_pixbuf_get_width(plain.get()), 44);
}

}  // namespace
}  // namespace quillmore::framework::gtk
