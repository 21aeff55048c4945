// The window the alert shows in: its widgets, made the same way to measure
// with and to show, placed at the frames the core computed; the window presented,
// and its loop until the person answers.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtk_backend.h"
#include "text/direction.h"
#include "text/words.h"

namespace wexel::gtk {
namespace {

// Between the frame of a long message and its text.
constexpr int kTextInset = 6;
// Page Up and Page Down scroll a long message by this part of what shows.
constexpr double kPageScrollFraction = 0.9;

using TextBufferPtr = ObjectPtr<GtkTextBuffer>;

// The alert's kind in words, for those who cannot see its icon; none for an alert without one.
const char* kindInWords(alert_type type)
{
    switch (type) {
    case B_INFO_ALERT: return text::Words("Information");
    case B_IDEA_ALERT: return text::Words("Idea");
    case B_WARNING_ALERT: return text::Words("Warning");
    case B_STOP_ALERT: return text::Words("Stop");
    case B_EMPTY_ALERT: break;
    }
    return nullptr;
}

WindowPtr newWindow()
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref(window);
    return WindowPtr(window);
}

// Puts a widget at a place in the layout, or moves it there when it is in the layout already.
void place(GtkLayout* layout, GtkWidget* widget, float left, float top)
{
    if (gtk_widget_get_parent(widget) == GTK_WIDGET(layout))
        gtk_layout_move(layout, widget, Pixels(left), Pixels(top));
    else
        gtk_layout_put(layout, widget, Pixels(left), Pixels(top));
}

// Pango lays a paragraph out whole before any of it shows, in a time that
// grows faster than its length, and far faster without a place to break a
// line in it (50 KB of one word took ten seconds). The scrolling view holds
// a long paragraph cut, by hidden line breaks, into parts of about this many
// characters, so that it lays out what shows at once and the rest in
// between the person's keys.
constexpr glong kParagraphPart = 1000;
// A run of characters without a space is given a place to break after this
// many, an invisible zero-width space: its lines end at most this many
// characters short of the width.
constexpr glong kUnbrokenRun = 16;
constexpr gunichar kZeroWidthSpace = 0x200B;

}  // namespace

CutMessage CutLongParagraphs(const std::string& text)
{
    CutMessage cut;
    glong offset = 0;  // characters in cut.text
    glong part = 0;    // characters since the paragraph's last break
    glong run = 0;     // characters since the last place to break
    auto add = [&](std::vector<glong>& where, gunichar c) {
        where.push_back(offset++);
        char bytes[6];
        cut.text.append(bytes, static_cast<size_t>(g_unichar_to_utf8(c, bytes)));
    };
    const char* const end = text.c_str() + text.size();
    for (const char* p = text.c_str(); p < end; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (run == kUnbrokenRun) {
            if (part >= kParagraphPart) {
                add(cut.breaks, '\n');
                part = 0;
            } else {
                add(cut.spaces, kZeroWidthSpace);
            }
            run = 0;
        }
        cut.text.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
        offset++;
        part = c == '\n' ? 0 : part + 1;
        run = g_unichar_isspace(c) ? 0 : run + 1;
        if (run == 0 && part >= kParagraphPart) {
            add(cut.breaks, '\n');
            part = 0;
        }
    }
    return cut;
}

namespace {

struct AlertRun;

struct ButtonSlot {
    AlertRun* run;
    int32 index;
    GtkWidget* button;
};

// What one alert's window needs while it runs.
struct AlertRun {
    explicit AlertRun(const AlertSpec& alert) : input(alert), slots(alert.buttons.size()) {}

    AlertInput input;
    // Keys and clicks reach the widgets only when the gate lets them count.
    // A key or a mouse button whose press was kept back stays kept back
    // through its repeats and its release, as does a key already down when
    // the alert appeared; a release whose press never came here does nothing.
    AnswerGate gate;
    bool drawn = false;
    std::set<guint16> keysDown;
    std::set<guint16> keysKept;
    std::set<guint> buttonsKept;
    std::set<GdkEventSequence*> touchesKept;
    GtkWidget* scroller = nullptr;
    GtkWidget* entry = nullptr;
    // One for each button, made before any is connected, so that none moves.
    std::vector<ButtonSlot> slots;
    KeyboardReclaims reclaims;
    // On X11, the window, the labels that show the alert's texts, and the
    // source that prepares the first paint while the window manager frames it.
    GtkWidget* window = nullptr;
    std::vector<GtkWidget*> labels;
    guint paintPrepared = 0;
};

void onButtonClicked(GtkButton*, gpointer data)
{
    auto* slot = static_cast<ButtonSlot*>(data);
    slot->run->input.Press(slot->index);
}

// GTK moves the focus itself, for Tab, the arrows and clicks; the alert's
// input is told of each move, so that its focus is the window's. The
// message, which takes the focus to have its text selected, is none of its
// places and leaves the focus it knows as it was.
void onSetFocus(GtkWindow*, GtkWidget* widget, gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    if (widget && widget == run.entry)
        run.input.SetFocus(kFieldFocus);
    for (const ButtonSlot& slot : run.slots) {
        if (widget && widget == slot.button)
            run.input.SetFocus(slot.index);
    }
}

// The window manager's close request answers as Escape does.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(Event::Cancel);
    return TRUE;
}

// A window destroyed by another client is closed too: nothing is left to answer in.
void onWindowDestroyed(GtkWidget*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(Event::Cancel);
}

void scrollByPage(GtkWidget* scroller, int direction)
{
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    const double page = gtk_adjustment_get_page_size(adjustment);
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + direction * page * kPageScrollFraction);
}

gboolean swallowButtonPress(GtkWidget*, GdkEventButton*, gpointer)
{
    return TRUE;
}

void onEntryActivate(GtkEntry*, gpointer data)
{
    static_cast<AlertRun*>(data)->input.Handle(Event::PressDefault);
}

// The field's text, selected when the field took the focus, is selected
// again when the window first gets the keyboard. GTK selects it before the
// window shows, which claims the primary selection with no input serial;
// mutter cancels such a claim, and GTK then drops the selection, so that
// typing added to the text. Claimed again now, with the serial of the
// keyboard's arrival, it holds.
gboolean onFirstFocusIn(GtkWidget* window, GdkEventFocus*, gpointer data)
{
    GtkWidget* entry = static_cast<AlertRun*>(data)->entry;
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(onFirstFocusIn), data);
    if (entry && gtk_window_get_focus(GTK_WINDOW(window)) == entry)
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    return FALSE;
}

// GDK reads the keyboard map from the server on the first key press, in
// several round trips. Read once the window is first painted, it is there
// when the person answers; read sooner, while the window manager maps the
// window, its round trips hold up the first paint.
gboolean readKeymap(gpointer)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint keyval = 0;
    gdk_keymap_translate_keyboard_state(keymap, 0, static_cast<GdkModifierType>(0), 0, &keyval, nullptr, nullptr,
                                        nullptr);
    gdk_keymap_get_modifier_state(keymap);
    return G_SOURCE_REMOVE;
}

// What a key means to the alert, for the keys that answer it. Tab and the
// arrows move the focus along GTK's own chain (see onSetFocus), and Space
// presses the focused button as GTK's buttons do. Enter answers at once
// rather than activating the default button, which would wait for the
// key's release (that goes to the focused widget) and so press only after
// a quarter of a second.
std::optional<Event> eventForKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Escape: return Event::Cancel;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return Event::PressDefault;
    default: return std::nullopt;
    }
}

gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    if (event->keyval == GDK_KEY_Page_Up || event->keyval == GDK_KEY_Page_Down) {
        if (!run.scroller)
            return FALSE;
        scrollByPage(run.scroller, event->keyval == GDK_KEY_Page_Up ? -1 : 1);
        return TRUE;
    }
    const std::optional<Event> meaning = eventForKey(event->keyval);
    if (!meaning)
        return FALSE;
    // The field sees Enter first, so that an input method can finish with
    // it; the field's activation then presses the default button.
    if (*meaning == Event::PressDefault && run.entry && gtk_window_get_focus(GTK_WINDOW(window)) == run.entry)
        return FALSE;
    run.input.Handle(*meaning);
    return TRUE;
}

// Screen readers say the names of an object's labels with it.
void labelWith(AtkObject* target, AtkObject* label)
{
    atk_object_add_relationship(target, ATK_RELATION_LABELLED_BY, label);
    atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, target);
}

GtkWidget* newButton(const char* label)
{
    GtkWidget* button = gtk_button_new_with_label(label);
    gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    // Enter always presses the default button, whichever button has the focus.
    gtk_widget_set_receives_default(button, FALSE);
    return button;
}

GtkWidget* newMessageLabel(const char* text)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_text(GTK_LABEL(label), text);
    gtk_label_set_use_markup(GTK_LABEL(label), FALSE);
    gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    return label;
}

// Copying takes the message as given, without the zero-width spaces added.
void onCopyClipboard(GtkTextView* view, gpointer data)
{
    const std::vector<glong>& added = *static_cast<const std::vector<glong>*>(data);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(buffer, &start, &end))
        return;
    std::string copied;
    GtkTextIter from = start;
    for (glong at : added) {
        if (at < gtk_text_iter_get_offset(&start) || at >= gtk_text_iter_get_offset(&end))
            continue;
        GtkTextIter addition;
        gtk_text_buffer_get_iter_at_offset(buffer, &addition, static_cast<gint>(at));
        const GStringPtr piece(gtk_text_buffer_get_text(buffer, &from, &addition, FALSE));
        copied += piece.get();
        from = addition;
        gtk_text_iter_forward_char(&from);
    }
    const GStringPtr rest(gtk_text_buffer_get_text(buffer, &from, &end, FALSE));
    copied += rest.get();
    gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD), copied.c_str(), -1);
    g_signal_stop_emission_by_name(view, "copy-clipboard");
}

GtkWidget* newScrollingMessage(const CutMessage& message, bool selectable)
{
    // The view takes a reference of its own.
    const TextBufferPtr buffer(gtk_text_buffer_new(nullptr));
    gtk_text_buffer_set_text(buffer.get(), message.text.c_str(), -1);
    // The breaks added are hidden, and so left out of copies and what screen readers get.
    GtkTextTag* hidden = gtk_text_buffer_create_tag(buffer.get(), nullptr, "invisible", TRUE, nullptr);
    for (glong at : message.breaks) {
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_offset(buffer.get(), &start, static_cast<gint>(at));
        end = start;
        gtk_text_iter_forward_char(&end);
        gtk_text_buffer_apply_tag(buffer.get(), hidden, &start, &end);
    }
    GtkWidget* view = gtk_text_view_new_with_buffer(buffer.get());
    GtkTextView* textView = GTK_TEXT_VIEW(view);
    gtk_text_view_set_editable(textView, FALSE);
    gtk_text_view_set_wrap_mode(textView, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_accepts_tab(textView, FALSE);
    gtk_text_view_set_left_margin(textView, kTextInset);
    gtk_text_view_set_right_margin(textView, kTextInset);
    gtk_text_view_set_top_margin(textView, kTextInset);
    gtk_text_view_set_bottom_margin(textView, kTextInset);
    // A caret to select with the keys only when the message is selectable;
    // otherwise neither the mouse nor the keys select anything.
    gtk_text_view_set_cursor_visible(textView, selectable);
    gtk_widget_set_can_focus(view, selectable);
    if (!selectable) {
        g_signal_connect(view, "button-press-event", G_CALLBACK(swallowButtonPress), nullptr);
    } else if (!message.spaces.empty()) {
        // The view keeps the places of the spaces added for as long as it lives.
        auto* added = new std::vector<glong>(message.spaces);
        g_object_set_data_full(G_OBJECT(view), "wexel-added-spaces", added,
                               [](gpointer data) { delete static_cast<std::vector<glong>*>(data); });
        g_signal_connect(view, "copy-clipboard", G_CALLBACK(onCopyClipboard), added);
    }
    return view;
}

// The height of the message above the field, and whether a label shows it
// whole there: the core measured the message with the label's own layout,
// so its fit is the label's.
struct MessageShape {
    int height;
    bool fits;
};

MessageShape shapeOfMessage(const AlertSpec& alert)
{
    const AlertGeometry& where = *alert.geometry;
    const BRect frame = where.messageFrame;
    float height = frame.Height();
    if (alert.field && where.fieldFrame.top > frame.top)
        height = std::min(height, where.fieldFrame.top - frame.top);
    return {std::max(Pixels(height), 0), !where.messageScrolls};
}

// Each of the show functions takes the measuring widget of its kind, when
// there is one left.

// The message fills its frame above the field, when there is one. A message
// taller than that is shown in a text view, which lays out only what shows
// and scrolls; a label would lay out the whole text several times over
// before the window could show. Returns the widget that shows the text.
GtkWidget* showMessage(GtkLayout* layout, const AlertSpec& alert, MessageShape shape, GtkWidget* measuredLabel,
                       AlertRun& run)
{
    const BRect frame = alert.geometry->messageFrame;
    const int width = Pixels(frame.Width());
    const int shown = shape.height;
    const bool selectable = alert.selectable;
    const std::string text = Displayable(alert.message.c_str());

    GtkWidget* message = nullptr;
    GtkWidget* placed = nullptr;
    if (shape.fits) {
        message = measuredLabel ? measuredLabel : newMessageLabel("");
        gtk_label_set_text(GTK_LABEL(message), text.c_str());
        gtk_label_set_selectable(GTK_LABEL(message), selectable);
        LoadFullThemeBeforePopups(message, false);
        placed = message;
    } else {
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
        // A scroll bar that always shows tells that there is more to read.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
        message = newScrollingMessage(CutLongParagraphs(text), selectable);
        LoadFullThemeBeforePopups(message, true);
        gtk_container_add(GTK_CONTAINER(scroller), message);
        gtk_widget_show(message);
        placed = scroller;
        run.scroller = scroller;
    }
    gtk_widget_set_size_request(placed, width, shown);
    place(layout, placed, frame.left, frame.top);
    gtk_widget_show(placed);
    return message;
}

// An entry's alignment is mirrored by the direction of its text in older
// GTK 3 releases (3.24.38) and by the widget's in newer ones (3.24.52);
// neutral or empty text takes the keyboard's. With the entry given its
// text's direction, both agree, and in a right-to-left alert the text keeps
// to the right whatever is typed.
void keepTextRight(GtkEditable* editable, gpointer)
{
    std::optional<bool> rightToLeft = text::TextIsRightToLeft(gtk_entry_get_text(GTK_ENTRY(editable)));
    if (!rightToLeft) {
        GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(editable)));
        rightToLeft = gdk_keymap_get_direction(keymap) == PANGO_DIRECTION_RTL;
    }
    gtk_widget_set_direction(GTK_WIDGET(editable), *rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
    gtk_entry_set_alignment(GTK_ENTRY(editable), *rightToLeft ? 0.0f : 1.0f);
}

// The field: a one-line entry at its frame, with its label, if it has one, before it.
GtkWidget* showField(GtkLayout* layout, const FieldSpec& field, BRect frame, bool rightToLeft, GtkWidget* measuredEntry,
                     AlertRun& run)
{
    GtkWidget* entry = measuredEntry ? measuredEntry : gtk_entry_new();
    // The frame sets the width; an entry otherwise insists on room for a number of characters.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk_entry_set_text(GTK_ENTRY(entry), Displayable(field.text.c_str()).c_str());
    if (rightToLeft) {
        keepTextRight(GTK_EDITABLE(entry), nullptr);
        g_signal_connect(entry, "changed", G_CALLBACK(keepTextRight), nullptr);
    }
    run.entry = entry;
    g_signal_connect(entry, "activate", G_CALLBACK(onEntryActivate), &run);
    LoadFullThemeBeforePopups(entry, true);
    GtkWidget* placed = entry;
    if (!field.label.empty()) {
        placed = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, Pixels(kSpacing));
        GtkWidget* caption = gtk_label_new(nullptr);
        gtk_label_set_text(GTK_LABEL(caption), Displayable(field.label.c_str()).c_str());
        gtk_label_set_mnemonic_widget(GTK_LABEL(caption), entry);
        gtk_box_pack_start(GTK_BOX(placed), caption, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(placed), entry, TRUE, TRUE, 0);
        gtk_widget_show(caption);
        gtk_widget_show(entry);
    }
    gtk_widget_set_size_request(placed, Pixels(frame.Width()), Pixels(frame.Height()));
    place(layout, placed, frame.left, frame.top);
    gtk_widget_show(placed);
    return entry;
}

// A label that the layout gives less than its width (labels wider together
// than the screen) ends in an ellipsis, so that its button, shown, never
// outgrows its frame. Only such a label is cut: GTK lays a cut one out once
// more with no width, for the least it may take, and again at the width it
// gets, between the map and the first paint.
void fitLabel(GtkWidget* button, int width)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
    int natural = 0;
    gtk_widget_get_preferred_width(button, nullptr, &natural);
    if (GTK_IS_LABEL(child) && natural > width)
        gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
}

GtkWidget* showButton(GtkLayout* layout, const AlertSpec& alert, int32 index, GtkWidget* measuredButton, AlertRun& run)
{
    const ButtonSpec& shown = alert.buttons[static_cast<size_t>(index)];
    const BRect frame = alert.geometry->buttonFrames.at(static_cast<size_t>(index));
    GtkWidget* button = measuredButton ? measuredButton : newButton("");
    SetButtonLabel(button, shown.label.c_str());
    gtk_widget_set_size_request(button, Pixels(frame.Width()), Pixels(frame.Height()));
    ButtonSlot& slot = run.slots[static_cast<size_t>(index)];
    slot = {&run, index, button};
    g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), &slot);
    place(layout, button, frame.left, frame.top);
    gtk_widget_show(button);
    if (index == alert.defaultButton) {
        gtk_style_context_add_class(gtk_widget_get_style_context(button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
        gtk_widget_set_can_default(button, TRUE);
        gtk_widget_grab_default(button);
        // What a screen reader says after the default button's name: nothing
        // else tells a person who cannot see its colour what Enter does.
        atk_object_set_description(gtk_widget_get_accessible(button), text::Words("Default, pressed by Enter"));
    }
    fitLabel(button, Pixels(frame.Width()));
    return button;
}

// On X11, the keys held down now, which another window took the press of.
std::vector<guint16> keysDownNow(GtkWidget* widget)
{
    std::vector<guint16> down;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (GDK_IS_X11_DISPLAY(display)) {
        char keys[32];
        XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), keys);
        for (guint16 code = 0; code < sizeof keys * 8; code++) {
            if (keys[code / 8] & (1 << (code % 8)))
                down.push_back(code);
        }
    }
#endif
    (void)widget;
    return down;
}

// The person can see the alert from now: when it is first drawn, and each
// time it has the focus. What was typed just before went to another window,
// out of sight here, so the gate is told it cannot know.
void appeared(GtkWidget* window, AlertRun& run)
{
    run.gate.InputBeforeUnseen(AnswerGate::Clock::now());
    run.gate.Shown();
    for (guint16 code : keysDownNow(window)) {
        run.keysKept.insert(code);
        run.keysDown.erase(code);
    }
}

gboolean onFirstDraw(GtkWidget* window, cairo_t*, gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    if (!run.drawn) {
        run.drawn = true;
        appeared(window, run);
        g_idle_add_full(G_PRIORITY_LOW, readKeymap, nullptr, nullptr);
    }
    return FALSE;
}

gboolean onFocusIn(GtkWidget* window, GdkEventFocus*, gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    if (run.drawn)
        appeared(window, run);
    return FALSE;
}

// True when the event may reach the widgets.
bool letThrough(AlertRun& run, const GdkEvent* event)
{
    const AnswerGate::Clock::time_point now = AnswerGate::Clock::now();
    switch (event->type) {
    case GDK_KEY_PRESS: {
        const guint16 code = event->key.hardware_keycode;
        if (run.keysKept.count(code))
            return false;  // a repeat of a key kept back
        if (!run.gate.Counts(now)) {
            run.keysKept.insert(code);
            return false;
        }
        run.keysDown.insert(code);
        return true;
    }
    case GDK_KEY_RELEASE: {
        const guint16 code = event->key.hardware_keycode;
        return !run.keysKept.erase(code) && run.keysDown.erase(code);
    }
    case GDK_BUTTON_PRESS:
        if (run.buttonsKept.count(event->button.button))
            return false;
        if (!run.gate.Counts(now)) {
            run.buttonsKept.insert(event->button.button);
            return false;
        }
        return true;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS: return !run.buttonsKept.count(event->button.button);
    case GDK_BUTTON_RELEASE: return !run.buttonsKept.erase(event->button.button);
    case GDK_TOUCH_BEGIN:
        if (!run.gate.Counts(now)) {
            run.touchesKept.insert(event->touch.sequence);
            return false;
        }
        return true;
    case GDK_TOUCH_UPDATE: return !run.touchesKept.count(event->touch.sequence);
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL: return !run.touchesKept.erase(event->touch.sequence);
    default: return true;
    }
}

// Every event of the display passes here before GTK has it, while the alert runs.
class EventFilter {
public:
    explicit EventFilter(AlertRun& run) { gdk_event_handler_set(filter, &run, nullptr); }
    EventFilter(const EventFilter&) = delete;
    EventFilter& operator=(const EventFilter&) = delete;
    ~EventFilter() { gdk_event_handler_set(pass, nullptr, nullptr); }

private:
    static void filter(GdkEvent* event, gpointer data)
    {
        if (letThrough(*static_cast<AlertRun*>(data), event))
            gtk_main_do_event(event);
    }
    static void pass(GdkEvent* event, gpointer) { gtk_main_do_event(event); }
};

// cairo learns what the X server offers for drawing (RENDER, shared
// memory: a dozen round trips) when it first draws on the display. Asked
// while the window manager works out the frame, that is done by the map,
// and the first paint waits on nothing.
void prepareDrawing(GtkWidget* widget)
{
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_DISPLAY(gdk_window_get_display(window)))
        cairo_surface_destroy(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, 1, 1));
#endif
    (void)widget;
}

// On X11 the first paint waits for the window manager to frame the window.
// Meanwhile the window's widgets are allocated, which lays their texts out,
// and the glyphs of its labels are drawn once out of sight: cairo has
// FreeType load and hint each glyph as it first draws it, and keeps it, in
// this process and on the X server, for the paint. GTK allocates a window
// as it realizes it at its first show, but this one was realized ahead, so
// that would wait for the window manager's answer. The drawing goes to a
// pixmap, memory of the server's, for as long as this takes.
gboolean prepareFirstPaint(gpointer data)
{
    AlertRun& run = *static_cast<AlertRun*>(data);
    run.paintPrepared = 0;
    if (run.drawn)
        return G_SOURCE_REMOVE;
    GtkRequisition size{};
    gtk_widget_get_preferred_size(run.window, &size, nullptr);
    GtkAllocation allocation{0, 0, size.width, size.height};
    gtk_widget_size_allocate(run.window, &allocation);
    GdkWindow* window = gtk_widget_get_window(run.window);
    const SurfacePtr surface(gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, size.width, size.height));
    const ContextPtr cr(cairo_create(surface.get()));
    // Each label's own layout, laid out for the width it shows in.
    for (GtkWidget* label : run.labels)
        pango_cairo_show_layout(cr.get(), gtk_label_get_layout(GTK_LABEL(label)));
    return G_SOURCE_REMOVE;
}

void prepareFirstPaintOnX11(GtkWidget* window, GtkWidget* message, AlertRun& run)
{
#ifdef GDK_WINDOWING_X11
    if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(window)))
        return;
    run.window = window;
    if (GTK_IS_LABEL(message))
        run.labels.push_back(message);
    for (const ButtonSlot& slot : run.slots) {
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(slot.button)); GTK_IS_LABEL(label))
            run.labels.push_back(label);
    }
    run.paintPrepared = g_idle_add(prepareFirstPaint, &run);
#endif
    (void)window;
    (void)message;
    (void)run;
}

// A modal X11 window that loses the keyboard to a window opened later
// (kwin, mutter) asks for it back with a fresh time, which focus-stealing
// prevention lets through.
gboolean onModalFocusOut(GtkWidget* widget, GdkEventFocus*, gpointer data)
{
    if (static_cast<AlertRun*>(data)->reclaims.Allow())
        gtk_window_present_with_time(GTK_WINDOW(widget), FreshServerTime(widget));
    return FALSE;
}

}  // namespace

std::string Displayable(const char* text)
{
    const GStringPtr valid(g_utf8_make_valid(text ? text : "", -1));
    return valid.get();
}

// The label's line breaks show as symbols.
void SetButtonLabel(GtkWidget* button, const char* label)
{
    gtk_button_set_label(GTK_BUTTON(button), Displayable(label).c_str());
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(button)); GTK_IS_LABEL(child)) {
        gtk_label_set_single_line_mode(GTK_LABEL(child), TRUE);
        gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_NONE);
    }
}

GtkBackend::Surface& GtkBackend::EnsureSurface()
{
    if (!fSurface.window) {
        fAnswered.reset();
        fSurface.window = newWindow();
        fSurface.layout = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(fSurface.window.get()), fSurface.layout);
        GtkLayout* layout = GTK_LAYOUT(fSurface.layout);
        fSurface.icon = gtk_drawing_area_new();
        gtk_layout_put(layout, fSurface.icon, 0, 0);
        fSurface.label = newMessageLabel("");
        gtk_layout_put(layout, fSurface.label, 0, 0);
        fSurface.entry = gtk_entry_new();
        gtk_layout_put(layout, fSurface.entry, 0, 0);
        fSurface.button = newButton("");
        gtk_layout_put(layout, fSurface.button, 0, 0);
        // Hidden widgets measure nothing; these are shown in a window that is not.
        gtk_widget_show(fSurface.label);
        gtk_widget_show(fSurface.entry);
        gtk_widget_show(fSurface.button);
        fSurface.frameRequest = PrepareFrame(GTK_WINDOW(fSurface.window.get()));
        prepareDrawing(fSurface.window.get());
    }
    return fSurface;
}

void GtkBackend::DropMeasuringWidgets()
{
    for (GtkWidget** widget : {&fSurface.icon, &fSurface.label, &fSurface.entry, &fSurface.button}) {
        if (*widget)
            gtk_widget_destroy(std::exchange(*widget, nullptr));
    }
}

Answer GtkBackend::Run(const AlertSpec& alert)
{
    // The core lays out for this display: an alert without a place cannot show.
    if (!alert.geometry || alert.geometry->buttonFrames.size() != alert.buttons.size())
        return {};
    const AlertGeometry& where = *alert.geometry;
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    if (alert.modal && GDK_IS_WAYLAND_DISPLAY(display) && !fLayerShell.Offered(display) && UseSessionX11Display()) {
        // The alert was measured on the Wayland display, with the same theme
        // and fonts; its window is made anew on the X display.
        fSurface = Surface{};
    }
#endif
    Surface& s = EnsureSurface();

    GtkWindow* window = GTK_WINDOW(s.window.get());
    GtkLayout* layout = GTK_LAYOUT(s.layout);
    AlertRun run(alert);

    // The frames come mirrored already; the direction aligns the texts, and
    // the title bar drawn by the window itself, with them. It is the alert's,
    // whatever GTK chose for the locale.
    gtk_widget_set_default_direction(alert.rightToLeft ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);

    const int width = Pixels(where.window.width);
    const int height = Pixels(where.window.height);
    gtk_window_set_title(window, Displayable(alert.title.c_str()).c_str());
    gtk_widget_set_size_request(s.layout, width, height);
    gtk_layout_set_size(layout, static_cast<guint>(width), static_cast<guint>(height));
    if (alert.modal) {
        KeepAboveAll(window);
        fLayerShell.ShowAbove(window);
    }
    // The title stays the program's name. As an alert appears, screen
    // readers say its role and name, then the labels in it that label
    // nothing, if they show by then; what they say of its description and
    // its labels they may take from what they said of another alert a moment
    // before. Its name is what they read afresh: the kind and the message.
    AtkObject* windowAccessible = gtk_widget_get_accessible(s.window.get());
    atk_object_set_role(windowAccessible, ATK_ROLE_ALERT);
    const char* kind = kindInWords(alert.type);
    const std::string message = Displayable(alert.message.c_str());
    atk_object_set_name(windowAccessible,
                        kind ? text::Fill(text::Words("{0}: {1}"), {kind, message}).c_str() : message.c_str());
    Realize(window, alert.modal);

    // The alert takes over the measuring widgets, which are already styled,
    // one of each kind in the order they were made: the icon, the message,
    // the field, the first button. When its message scrolls or its field has
    // a caption, its widgets are all made anew, so that they keep their order.
    const MessageShape shape = shapeOfMessage(alert);
    if (!shape.fits || (alert.field && !alert.field->label.empty()))
        DropMeasuringWidgets();

    if (where.iconFrame.IsValid()) {
        const BRect frame = where.iconFrame;
        GtkWidget* area = std::exchange(s.icon, nullptr);
        if (!area)
            area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, Pixels(frame.Width()), Pixels(frame.Height()));
        DrawIconIn(area, alert.type);
        if (kind) {
            AtkObject* iconAccessible = gtk_widget_get_accessible(area);
            atk_object_set_role(iconAccessible, ATK_ROLE_ICON);
            atk_object_set_name(iconAccessible, kind);
        }
        place(layout, area, frame.left, frame.top);
        gtk_widget_show(area);
    }
    GtkWidget* shownMessage = showMessage(layout, alert, shape, std::exchange(s.label, nullptr), run);
    AtkObject* messageAccessible = gtk_widget_get_accessible(shownMessage);
    GtkWidget* focus = nullptr;
    std::string shownFieldText;
    if (alert.field) {
        run.entry =
            showField(layout, *alert.field, where.fieldFrame, alert.rightToLeft, std::exchange(s.entry, nullptr), run);
        shownFieldText = gtk_entry_get_text(GTK_ENTRY(run.entry));
        // The message is what the field answers: screen readers say it with the field.
        labelWith(gtk_widget_get_accessible(run.entry), messageAccessible);
        if (alert.focus == kFieldFocus) {
            focus = run.entry;
            g_signal_connect_after(window, "focus-in-event", G_CALLBACK(onFirstFocusIn), &run);
        }
    }
    GtkWidget* defaultButton = nullptr;
    for (int32 i = 0; i < static_cast<int32>(alert.buttons.size()); i++) {
        GtkWidget* button = showButton(layout, alert, i, std::exchange(s.button, nullptr), run);
        if (i == alert.focus)
            focus = button;
        if (i == alert.defaultButton)
            defaultButton = button;
    }
    // The measuring widgets left go before anything shows, so that
    // accessibility tools see only what the alert shows.
    DropMeasuringWidgets();
    gtk_widget_show(s.layout);
    if (!focus)
        focus = defaultButton;
    g_signal_connect(window, "set-focus", G_CALLBACK(onSetFocus), &run);
    if (focus)
        gtk_widget_grab_focus(focus);

    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), &run);
    g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), &run);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), &run);
    if (alert.modal) {
        g_signal_connect(window, "window-state-event", G_CALLBACK(OnModalWindowState), &run);
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))))
            g_signal_connect(window, "focus-out-event", G_CALLBACK(onModalFocusOut), &run);
#endif
    }
    g_signal_connect_after(window, "draw", G_CALLBACK(onFirstDraw), &run);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), &run);
    const EventFilter filter(run);
    // The pointer's first entry makes GTK build its tooltip window from a
    // template naming GtkImage, which nothing here has made yet. GTK looks a
    // type it does not know up among the program's global symbols, where this
    // module's libraries are not, then registers every type it has: some
    // hundreds, between the map and the first paint.
    g_type_ensure(GTK_TYPE_IMAGE);
    Present(window, s.frameRequest);
    prepareFirstPaintOnX11(s.window.get(), shownMessage, run);

    while (!run.input.Answered())
        g_main_context_iteration(nullptr, TRUE);
    if (run.paintPrepared)
        g_source_remove(run.paintPrepared);

    Answer answer;
    answer.outcome = Outcome::Pressed(run.input.Choice());
    if (run.entry) {
        // The core keeps the field's own bytes unless the person changed what
        // was shown, which is valid UTF-8 even when they were not.
        const char* text = gtk_entry_get_text(GTK_ENTRY(run.entry));
        answer.fieldEdited = shownFieldText != text;
        if (answer.fieldEdited)
            answer.fieldText = text;
    }

    // The window goes out of sight at once; it is destroyed with the next
    // alert or the backend, after the handlers that know this run are gone.
    GtkWidget* shown = s.window.get();
    g_signal_handlers_disconnect_by_data(shown, &run);
    gtk_widget_hide(shown);
    gdk_display_flush(gtk_widget_get_display(shown));
    fAnswered = std::move(s.window);
    fSurface = Surface{};
    return answer;
}

}  // namespace wexel::gtk
