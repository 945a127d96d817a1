// Pills with cairo and pango: a rounded field of the pill's colour with the label in white,
// semibold digits of even width at 10.5 points, laid out by pill_geometry like every other drawing
// of a pill.

#include "framework/gtk/tray_pills.h"

#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/gtk/gobject_ptr.h"

namespace quillmore::framework::gtk {

namespace {

constexpr double kBarHeight = 22;  // points: the height of a menu-bar icon
constexpr double kLabelPoints = 10.5;

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using CairoPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using FontPtr = std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)>;
using AttrsPtr = std::unique_ptr<PangoAttrList, decltype(&pango_attr_list_unref)>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)>;

// Anything other than PNG is taken as raw RGBA rows with alpha, 8 bits a channel and 4 bytes a
// pixel, so the stride is width times 4; a PNG is decoded by a pixbuf loader.
base::Result<GObjectPtr<GdkPixbuf>> icon_pixbuf(const Image& icon) {
  if (!icon.is_png()) {
    BytesPtr pixels(g_bytes_new(icon.bytes().data(), icon.bytes().size()));
    return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width()),
                                                           int(icon.height()), int(icon.width() * 4)));
  }
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  ErrorPtr error;
  // Closing the loader finishes the decoding; a picture that is cut short fails there rather than
  // at the write.
  if (!loader || !gdk_pixbuf_loader_write(loader.get(), icon.bytes().data(), icon.bytes().size(), error.out()) ||
      !gdk_pixbuf_loader_close(loader.get(), error.out())) {
    // When the loader itself could not be made no error was set, so a message of its own stands
    // in.
    return base::error(error ? error->message : "cannot read the icon");
  }
  // The loader owns the pixbuf it answers, so a reference of our own keeps the picture alive after
  // the loader goes.
  return ref_object(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// A layout of the label on `cr`, with metrics that do not snap to the pixel grid, so that the
// measured size is the one drawn at any scale.
GObjectPtr<PangoLayout> label_layout(cairo_t* cr, const std::string& label) {
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  FontOptionsPtr options(cairo_font_options_create(), cairo_font_options_destroy);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
  // The layout keeps what it has measured until told that its context changed, so without this the
  // new font options would not count.
  pango_layout_context_changed(layout.get());
  FontPtr font(pango_font_description_from_string("Sans"), pango_font_description_free);
  pango_font_description_set_weight(font.get(), PANGO_WEIGHT_SEMIBOLD);
  // The size is absolute, so the label is 10.5 units of the context it is laid out on; with the
  // context scaled as compose_tray_picture scales it, that is 10.5 points at the icon's scale,
  // whatever the screen's resolution.
  pango_font_description_set_absolute_size(font.get(), kLabelPoints * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  AttrsPtr attrs(pango_attr_list_new(), pango_attr_list_unref);
  pango_attr_list_insert(attrs.get(), pango_attr_font_features_new("tnum"));  // digits of one width
  pango_layout_set_attributes(layout.get(), attrs.get());
  pango_layout_set_text(layout.get(), label.c_str(), -1);
  return layout;
}

// Logical extents come in Pango units, PANGO_SCALE to a point: a width of 20480 units is 20
// points.
Size label_size(PangoLayout* layout) {
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  return Size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
}

// One pill with its top left corner at the origin of `cr`, in points.
void draw_pill(cairo_t* cr, const TrayPill& pill) {
  // The label is laid out exactly as pill_width lays it out, so the field drawn here fills the
  // width that compose_tray_picture set aside for it.
  auto layout = label_layout(cr, pill.label);
  Size label = label_size(layout.get());
  PillGeometry g = pill_geometry(label);
  double r = g.corner_radius;
  double x = g.field_x;
  double w = g.field_width;
  double h = g.field_height;
  // A new sub-path keeps a line from joining the current point; the four arcs go clockwise from
  // the top right corner, with y growing downwards.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, pill.colour.red / 255.0, pill.colour.green / 255.0, pill.colour.blue / 255.0);
  cairo_fill(cr);
  // The geometry counts from the bottom; cairo from the top.
  cairo_move_to(cr, g.label.x, g.image.height - g.label.y - label.height);
  cairo_set_source_rgb(cr, 1, 1, 1);
  pango_cairo_show_layout(cr, layout.get());
}

double pill_width(cairo_t* measure, const TrayPill& pill) {
  auto layout = label_layout(measure, pill.label);
  return pill_geometry(label_size(layout.get())).image.width;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> compose_tray_picture(const std::optional<Image>& icon,
                                                             const std::vector<TrayPill>& pills) {
  GObjectPtr<GdkPixbuf> pixbuf;
  if (icon) {
    auto loaded = icon_pixbuf(*icon);
    if (!loaded) return base::error(loaded.error());
    pixbuf = std::move(*loaded);
    if (!pixbuf) return base::error("cannot read the icon");
  }
  int icon_width = pixbuf ? gdk_pixbuf_get_width(pixbuf.get()) : 0;
  int icon_height = pixbuf ? gdk_pixbuf_get_height(pixbuf.get()) : 0;
  // The icon's height sets how many pixels a point takes: an icon of 44 pixels gives 2, one of 16
  // pixels or no icon at all gives 1.
  double scale = std::max(1.0, icon_height / kBarHeight);

  // Labels must be measured before the picture's size is known, so a one-pixel surface lends them
  // a context with the same scale.
  SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
  CairoPtr measure(cairo_create(scratch.get()), cairo_destroy);
  cairo_scale(measure.get(), scale, scale);
  std::vector<double> widths;
  double pills_width = 0;
  for (const auto& pill : pills) {
    widths.push_back(pill_width(measure.get(), pill));
    pills_width += widths.back();
  }

  // The icon counts in pixels, the pills in points: an icon of 44 pixels and pills of 54.5 points
  // at scale 2 give 44 + 109 = 153 pixels.
  int width = icon_width + int(std::ceil(pills_width * scale));
  int height = std::max(icon_height, int(std::ceil(kBarHeight * scale)));
  // Neither an icon nor a pill of any width leaves nothing to draw.
  if (width <= 0) return base::error("nothing to draw");
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  CairoPtr cr(cairo_create(surface.get()), cairo_destroy);
  // A surface that could not be made leaves its context in an error state, so this one check
  // covers both.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return base::error("cannot draw the status item's picture");
  if (pixbuf) {
    gdk_cairo_set_source_pixbuf(cr.get(), pixbuf.get(), 0, (height - icon_height) / 2.0);
    cairo_paint(cr.get());
  }
  // The icon is drawn first in pixels; the shift comes before the scaling so that it counts in
  // pixels and the pills after it in points.
  cairo_translate(cr.get(), icon_width, 0);
  cairo_scale(cr.get(), scale, scale);
  double x = 0;
  // The pill field is centred in the picture's height in points: with a height of 44 pixels at
  // scale 2 it sits in 22 points.
  double top = (height / scale - PillGeometry{}.field_height) / 2;
  for (std::size_t i = 0; i < pills.size(); ++i) {
    // Saving and restoring keeps each pill's shift from adding to the next; x moves by the width
    // measured earlier.
    cairo_save(cr.get());
    cairo_translate(cr.get(), x, top);
    draw_pill(cr.get(), pills[i]);
    cairo_restore(cr.get());
    x += widths[i];
  }
  cairo_surface_flush(surface.get());

  std::vector<std::uint8_t> png;
  // The lambda captures nothing, so it converts to cairo's write function; the closure is the
  // vector the PNG bytes are appended to.
  auto append = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(surface.get(), append, &png) != CAIRO_STATUS_SUCCESS) {
    return base::error("cannot encode the status item's picture");
  }
  return png;
}

}  // namespace quillmore::framework::gtk
