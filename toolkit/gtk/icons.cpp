// The alert's icons, drawn with cairo so that no icon theme is needed and
// they look the same on every desktop; and the title bar's close icon, where
// GTK draws the title bar itself.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "gtk_backend.h"

namespace wexel::gtk {
namespace {

// Paints the alert icons as cairo paths in a unit square, which the "draw" handler scales to the
// widget, and separately renders a close cross into pixbufs for the icon theme. The drawing
// functions share only the cairo context, so their order matters: a path function traces the
// shape, the gradient fill keeps that path, and the outline stroke uses it up. DrawIconIn() stores
// no state, since the alert type travels in the signal's data pointer. ProvideTitleBarIcons()
// reads the theme's colour first, then registers one pixbuf for each monitor scale, then switches
// the icon theme.
struct PatternDestroyer {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDestroyer>;

struct Rgb {
    double r, g, b;
};

// The gradient runs from top to bottom in user space. The path survives for strokeOutline(); a
// caller that strokes nothing afterwards has to clear it.
void fillWithGradient(cairo_t* cr, double top, double bottom, Rgb light, Rgb dark)
{
    const PatternPtr gradient(cairo_pattern_create_linear(0, top, 0, bottom));
    cairo_pattern_add_color_stop_rgb(gradient.get(), 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(gradient.get(), 1, dark.r, dark.g, dark.b);
    cairo_set_source(cr, gradient.get());
    cairo_fill_preserve(cr);
}

// The width is in unit-square terms: callers pass 1.0 / unit, so at size 48 a width of 1/48 comes
// out as one logical pixel.
void strokeOutline(cairo_t* cr, Rgb color, double width)
{
    cairo_set_source_rgb(cr, color.r, color.g, color.b);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A soft shadow under the shape of the current path, which is kept.
void dropShadow(cairo_t* cr, double offset)
{
    cairo_save(cr);
    cairo_translate(cr, 0, offset);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill_preserve(cr);
    cairo_restore(cr);
    // cairo_restore() brings back the source and the matrix but has no hold on the path, which
    // ends here: callers trace the shape again before they fill it.
    cairo_new_path(cr);
}

// Uses the source the caller has set. The round caps add half the width at both ends: the info
// stem from 0.45 to 0.74, 0.13 wide, covers 0.385 to 0.805. Cap and width stay set on the context
// afterwards.
void roundedBar(cairo_t* cr, double x0, double y0, double x1, double y1, double width)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// The shapes are drawn in a unit square.
void infoPath(cairo_t* cr)
{
    // Without a fresh path, the arc would be joined by a line to whatever point was current.
    cairo_new_path(cr);
    cairo_arc(cr, 0.5, 0.5, 0.44, 0, 2 * G_PI);
}

void drawInfo(cairo_t* cr, double unit)
{
    infoPath(cr);
    dropShadow(cr, 0.02);
    infoPath(cr);
    // The gradient spans the circle exactly: 0.5 less and plus the radius 0.44.
    fillWithGradient(cr, 0.06, 0.94, {0.38, 0.63, 0.93}, {0.10, 0.37, 0.75});
    strokeOutline(cr, {0.08, 0.30, 0.62}, 1.0 / unit);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, 0.5, 0.29, 0.068, 0, 2 * G_PI);
    cairo_fill(cr);
    roundedBar(cr, 0.5, 0.45, 0.5, 0.74, 0.13);
}

void bulbPath(cairo_t* cr)
{
    cairo_new_path(cr);
    // Angles grow clockwise on screen, as y points down: the arc goes from the lower left over the
    // top to the lower right, leaving the bottom open for the neck.
    cairo_arc(cr, 0.5, 0.42, 0.25, 0.75 * G_PI, 2.25 * G_PI);
    cairo_curve_to(cr, 0.62, 0.62, 0.62, 0.64, 0.62, 0.70);
    cairo_line_to(cr, 0.38, 0.70);
    // Ends on the arc's starting point, about (0.323, 0.597), so the outline closes without a
    // visible edge.
    cairo_curve_to(cr, 0.38, 0.64, 0.38, 0.62, 0.5 - 0.25 * M_SQRT1_2, 0.42 + 0.25 * M_SQRT1_2);
    cairo_close_path(cr);
}

void drawIdea(cairo_t* cr, double unit)
{
    // Rays of light around the bulb.
    cairo_set_source_rgb(cr, 0.96, 0.72, 0.05);
    // Only the sides and the upper half get rays; the neck and the base take the space below.
    for (const double angle : {-90.0, -45.0, -135.0, 0.0, 180.0}) {
        const double a = angle * G_PI / 180;
        roundedBar(cr, 0.5 + 0.31 * cos(a), 0.42 + 0.31 * sin(a), 0.5 + 0.40 * cos(a), 0.42 + 0.40 * sin(a), 0.05);
    }

    bulbPath(cr);
    dropShadow(cr, 0.02);
    bulbPath(cr);
    // The inner circle sits up and to the left of the outer one, which puts the highlight off
    // centre.
    const PatternPtr glow(cairo_pattern_create_radial(0.44, 0.34, 0.02, 0.5, 0.42, 0.30));
    cairo_pattern_add_color_stop_rgb(glow.get(), 0, 1.0, 0.99, 0.85);
    cairo_pattern_add_color_stop_rgb(glow.get(), 1, 0.97, 0.78, 0.10);
    cairo_set_source(cr, glow.get());
    cairo_fill_preserve(cr);
    strokeOutline(cr, {0.76, 0.55, 0.0}, 1.0 / unit);

    // The filament.
    cairo_set_source_rgb(cr, 0.85, 0.45, 0.0);
    // The line ends are round here because the rays' roundedBar() calls left that cap set.
    cairo_set_line_width(cr, 0.03);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 0.44, 0.69);
    cairo_line_to(cr, 0.44, 0.52);
    cairo_line_to(cr, 0.47, 0.47);
    cairo_line_to(cr, 0.5, 0.52);
    cairo_line_to(cr, 0.53, 0.47);
    cairo_line_to(cr, 0.56, 0.52);
    cairo_line_to(cr, 0.56, 0.69);
    cairo_stroke(cr);

    // The screw base, in bands.
    for (int band = 0; band < 3; band++) {
        // Bands start at 0.71, 0.775 and 0.84; each is 0.055 high, which leaves gaps of 0.01.
        const double top = 0.71 + band * 0.065;
        cairo_rectangle(cr, 0.385, top, 0.23, 0.055);
        fillWithGradient(cr, top, top + 0.055, {0.80, 0.80, 0.78}, {0.50, 0.51, 0.50});
        // The gradient fill kept the rectangle; left in the path, it would be painted again with
        // the next band's gradient.
        cairo_new_path(cr);
    }
    cairo_set_source_rgb(cr, 0.35, 0.36, 0.35);
    // From 0 to pi is the lower half of the circle, the rounded tip under the last band.
    cairo_arc(cr, 0.5, 0.905, 0.06, 0, G_PI);
    cairo_fill(cr);
}

void trianglePath(cairo_t* cr)
{
    cairo_new_path(cr);
    cairo_move_to(cr, 0.5, 0.10);
    cairo_line_to(cr, 0.93, 0.86);
    cairo_line_to(cr, 0.07, 0.86);
    cairo_close_path(cr);
}

void drawWarning(cairo_t* cr, double unit)
{
    const double corner = 0.12;
    // Set before cairo_save(), so that it holds for the shadow and for the shape after the
    // restore.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    trianglePath(cr);
    cairo_save(cr);
    cairo_translate(cr, 0, 0.02);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_set_line_width(cr, corner);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_restore(cr);

    // Stroking the path wide with round joins rounds its corners.
    trianglePath(cr);
    // A stroke lies half on either side of the path, so two extra pixels of width leave a rim of
    // one pixel once the narrower stroke below covers the rest.
    cairo_set_line_width(cr, corner + 2.0 / unit);
    cairo_set_source_rgb(cr, 0.78, 0.52, 0.0);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, corner);
    const PatternPtr gradient(cairo_pattern_create_linear(0, 0.05, 0, 0.92));
    cairo_pattern_add_color_stop_rgb(gradient.get(), 0, 0.99, 0.86, 0.35);
    cairo_pattern_add_color_stop_rgb(gradient.get(), 1, 0.96, 0.66, 0.05);
    cairo_set_source(cr, gradient.get());
    cairo_stroke_preserve(cr);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 0.18, 0.20, 0.21);
    roundedBar(cr, 0.5, 0.38, 0.5, 0.62, 0.11);
    cairo_arc(cr, 0.5, 0.755, 0.062, 0, 2 * G_PI);
    cairo_fill(cr);
}

void octagonPath(cairo_t* cr)
{
    cairo_new_path(cr);
    for (int corner = 0; corner < 8; corner++) {
        // The half step of 22.5 degrees gives the octagon flat sides at top, bottom, left and
        // right instead of points.
        const double a = (22.5 + 45.0 * corner) * G_PI / 180;
        cairo_line_to(cr, 0.5 + 0.45 * cos(a), 0.5 + 0.45 * sin(a));
    }
    cairo_close_path(cr);
}

void drawStop(cairo_t* cr, double unit)
{
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    octagonPath(cr);
    dropShadow(cr, 0.02);
    octagonPath(cr);
    fillWithGradient(cr, 0.05, 0.95, {0.95, 0.33, 0.35}, {0.72, 0.09, 0.14});
    strokeOutline(cr, {0.58, 0.06, 0.10}, 1.0 / unit);
    cairo_set_source_rgb(cr, 1, 1, 1);
    roundedBar(cr, 0.34, 0.34, 0.66, 0.66, 0.12);
    roundedBar(cr, 0.66, 0.34, 0.34, 0.66, 0.12);
}

gboolean onDrawIcon(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    const auto type = static_cast<alert_type>(GPOINTER_TO_INT(data));
    // The icon is a square of the shorter side, placed at the widget's top left corner.
    const double size = std::min(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    // A scale of zero would put the cairo context into an error state.
    if (size <= 0)
        return FALSE;
    cairo_save(cr);
    cairo_scale(cr, size, size);
    switch (type) {
    case B_INFO_ALERT: drawInfo(cr, size); break;
    case B_IDEA_ALERT: drawIdea(cr, size); break;
    case B_WARNING_ALERT: drawWarning(cr, size); break;
    case B_STOP_ALERT: drawStop(cr, size); break;
    case B_EMPTY_ALERT: break;
    }
    cairo_restore(cr);
    return FALSE;
}

// The close button of the title bar that GTK draws asks for this icon, at
// the size of a menu's icons.
const char* const kCloseIconName = "window-close-symbolic";
constexpr int kTitleButtonIconSize = 16;
// The look that the icon theme's close icon has: a cross over the middle half.
constexpr double kCloseCrossStart = 0.28;
// With the round caps the cross reaches from 0.2175 to 0.7825, about 3.5 to 12.5 on a 16 pixel
// icon.
constexpr double kCloseCrossEnd = 0.72;
constexpr double kCloseCrossWidth = 0.125;
// Built-in icons belong to this theme, which is looked in first.
const char* const kBuiltinIconTheme = "hicolor";

using PixbufPtr = ObjectPtr<GdkPixbuf>;

// A widget path is a boxed type, not a GObject, so ObjectPtr cannot hold it.
struct PathUnref {
    void operator()(GtkWidgetPath* path) const { gtk_widget_path_unref(path); }
};

void appendNode(GtkWidgetPath* path, GType type, const char* name, std::initializer_list<const char*> classes)
{
    // The type goes in first: position -1 in the calls below means the last element, the one just
    // added.
    gtk_widget_path_append_type(path, type);
    gtk_widget_path_iter_set_object_name(path, -1, name);
    for (const char* styleClass : classes)
        gtk_widget_path_iter_add_class(path, -1, styleClass);
}

// The colour the theme gives the close button of a title bar that GTK draws.
GdkRGBA closeButtonColour(GdkScreen* screen)
{
    const std::unique_ptr<GtkWidgetPath, PathUnref> path(gtk_widget_path_new());
    appendNode(path.get(), GTK_TYPE_WINDOW, "window", {GTK_STYLE_CLASS_BACKGROUND, "csd"});
    appendNode(path.get(), GTK_TYPE_HEADER_BAR, "headerbar", {GTK_STYLE_CLASS_TITLEBAR, "default-decoration"});
    // Its image takes the button's colour.
    appendNode(path.get(), GTK_TYPE_BUTTON, "button", {"titlebutton", "close"});
    const ObjectPtr<GtkStyleContext> style(gtk_style_context_new());
    // No widget exists here, so the screen and the path are what the theme's rules are matched
    // with.
    gtk_style_context_set_screen(style.get(), screen);
    gtk_style_context_set_path(style.get(), path.get());
    GdkRGBA colour{};
    gtk_style_context_get_color(style.get(), GTK_STATE_FLAG_NORMAL, &colour);
    return colour;
}

PixbufPtr drawCloseIcon(int pixels, const GdkRGBA& colour)
{
    const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels));
    {
        const ContextPtr cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), pixels, pixels);
        gdk_cairo_set_source_rgba(cr.get(), &colour);
        roundedBar(cr.get(), kCloseCrossStart, kCloseCrossStart, kCloseCrossEnd, kCloseCrossEnd, kCloseCrossWidth);
        roundedBar(cr.get(), kCloseCrossEnd, kCloseCrossStart, kCloseCrossStart, kCloseCrossEnd, kCloseCrossWidth);
    }
    // Null when no pixbuf could be made; the caller checks for that.
    return PixbufPtr(gdk_pixbuf_get_from_surface(surface.get(), 0, 0, pixels, pixels));
}

}  // namespace

// Call it once for an area: each call connects another handler, and the icon would be painted over
// itself.
void DrawIconIn(GtkWidget* area, alert_type type)
{
    g_signal_connect(area, "draw", G_CALLBACK(onDrawIcon), GINT_TO_POINTER(type));
}

void ProvideTitleBarIcons(GdkDisplay* display)
{
    GdkScreen* screen = gdk_display_get_default_screen(display);
    const GdkRGBA colour = closeButtonColour(screen);
    std::vector<int> scales;
    for (int i = 0; i < gdk_display_get_n_monitors(display); i++) {
        const int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, i));
        // Monitors of equal scale share an icon: scales 1, 2 and 1 give icons of 16 and 32 pixels.
        if (std::find(scales.begin(), scales.end(), scale) == scales.end())
            scales.push_back(scale);
    }
    for (const int scale : scales) {
        const int pixels = kTitleButtonIconSize * scale;
        const PixbufPtr icon(drawCloseIcon(pixels, colour));
        if (!icon)
            continue;
        // GTK 3 finds its built-in icons, which no other API provides, before any file of their theme.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_icon_theme_add_builtin_icon(kCloseIconName, pixels, icon.get());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // An icon theme of the application's own goes before the desktop's.
    g_object_set(gtk_settings_get_for_screen(screen), "gtk-icon-theme-name", kBuiltinIconTheme, nullptr);
}

}  // namespace wexel::gtk
