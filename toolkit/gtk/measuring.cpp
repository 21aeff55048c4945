// The sizes the core lays the alert out with, measured on the widgets of the
// window it then shows in, so that they are styled and set in the same fonts.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "gtk_backend.h"
#include "text/utf8.h"

namespace wexel::gtk {
namespace {

// The message wraps at about this many average characters, a comfortable line to read.
constexpr float kTextWidthChars = 50;
// The message column is at least this many average characters wide, so that
// a field under a short message has room for a line of text.
constexpr float kMinTextWidthChars = 30;
// A button is at least as wide as its frame plus this many average characters.
constexpr float kMinButtonChars = 7;
// The window manager frames the window: keep room for a title bar and borders
// so that the framed window, not only its inside, fits the work area.
constexpr int kFrameAllowanceWidth = 16;
constexpr int kFrameAllowanceHeight = 48;
// A message longer than this is measured by its beginning only: that is
// already taller than any screen, and past the work area it scrolls anyway.
constexpr size_t kMeasuredPrefixBytes = 8 * 1024;

// What the average character width is measured on.
const char* const kAverageSample = "The quick brown fox jumps over the lazy dog";

using LayoutPtr = ObjectPtr<PangoLayout>;

int preferredHeight(GtkWidget* widget)
{
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(widget, &minimum, &natural);
    return natural;
}

}  // namespace

GdkRectangle PointerMonitorWorkArea()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area{};
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    return area;
}

AlertMetrics GtkBackend::Metrics()
{
    Surface& s = EnsureSurface();
    const float average = AverageCharWidth();
    AlertMetrics m;
    m.padding = kPadding;
    m.spacing = kSpacing;
    m.iconSize = kIconSize;
    m.buttonHeight = static_cast<float>(preferredHeight(s.button));
    m.minButtonWidth = ButtonWidth("") + std::ceil(kMinButtonChars * average);
    m.textWidth = std::ceil(kTextWidthChars * average);
    m.minTextWidth = std::ceil(kMinTextWidthChars * average);
    return m;
}

BSize GtkBackend::TextSize(const char* text, float maxWidth)
{
    const std::string shown = Displayable(text);
    if (shown.size() > kMeasuredPrefixBytes) {
        // Such a message scrolls, in the view that holds it cut.
        const size_t cut = text::CodePointStart(shown, kMeasuredPrefixBytes);
        const BSize prefix = LayoutSize(CutLongParagraphs(shown.substr(0, cut)).text, maxWidth);
        if (prefix.height > static_cast<float>(PointerMonitorWorkArea().height))
            return prefix;
        return LayoutSize(CutLongParagraphs(shown).text, maxWidth);
    }
    return LayoutSize(shown, maxWidth);
}

float GtkBackend::ButtonWidth(const char* label)
{
    Surface& s = EnsureSurface();
    SetButtonLabel(s.button, label);
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(s.button, &minimum, &natural);
    return static_cast<float>(natural);
}

float GtkBackend::FieldHeight()
{
    if (fFieldHeight < 0)
        fFieldHeight = preferredHeight(EnsureSurface().entry);
    return static_cast<float>(fFieldHeight);
}

BSize GtkBackend::WorkArea()
{
    GdkRectangle area = PointerMonitorWorkArea();
    return {static_cast<float>(std::max(area.width - kFrameAllowanceWidth, 0)),
            static_cast<float>(std::max(area.height - kFrameAllowanceHeight, 0))};
}

float GtkBackend::AverageCharWidth()
{
    if (fAverageCharWidth < 0) {
        const LayoutPtr layout(gtk_widget_create_pango_layout(EnsureSurface().label, kAverageSample));
        int width = 0;
        pango_layout_get_pixel_size(layout.get(), &width, nullptr);
        fAverageCharWidth = static_cast<float>(width) / static_cast<float>(strlen(kAverageSample));
    }
    return fAverageCharWidth;
}

BSize GtkBackend::LayoutSize(const std::string& text, float maxWidth)
{
    const LayoutPtr layout(gtk_widget_create_pango_layout(EnsureSurface().label, text.c_str()));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (maxWidth > 0)
        pango_layout_set_width(layout.get(), Pixels(maxWidth) * PANGO_SCALE);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

}  // namespace wexel::gtk
