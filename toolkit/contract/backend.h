// The contract between the toolkit core and a display. The core lays the
// alert out, with sizes the display measures, and hands it over as plain
// data; the display shows it and hands back the answer. The rules that every
// display follows (what a key means, what an untouched field gives back)
// are here once, for all of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Outcome.h"
#include "Rect.h"
#include "SupportDefs.h"

namespace wexel {

// ---- the version ----

// Raised with every change to the contract's headers, so that a window
// module of another build is never called: the command asks its version
// first. The build checks that the headers are the ones this version was
// recorded with (contract_versions.txt): a change there needs a new version.
constexpr uint32_t kBackendContract = 4;

// ---- what an alert shows ----

constexpr int32 kMaxButtons = 3;
// The focus on the field rather than on a button.
constexpr int32 kFieldFocus = -1;

struct ButtonSpec {
    std::string label;  // bytes as given
};

struct FieldSpec {
    std::string text;   // the default text, bytes as given
    std::string label;  // shown before the field; empty for none
};

// Where the core placed the alert's parts, in the display's units and
// window coordinates, from the sizes the display measured.
struct AlertGeometry {
    BSize window;
    BRect iconFrame;  // not valid for an alert without an icon
    // The message's view. A field inside it, as the program puts it, covers
    // its lower part: the message shows in what is left above the field.
    BRect messageFrame;
    // The message is taller than the room it was given: it scrolls there.
    bool messageScrolls = false;
    std::vector<BRect> buttonFrames;  // in the buttons' order
    BRect fieldFrame;                 // valid when there is a field
};

struct AlertSpec {
    // What the alert shows.
    std::string title;
    std::string message;
    alert_type type = B_INFO_ALERT;
    bool modal = false;       // above all windows, on every workspace
    bool selectable = false;  // the message can be selected and copied
    // The alert reads right to left: the frames are mirrored already; a
    // display that lays out itself mirrors its own layout, and every display
    // aligns the message and the field's text to the right.
    bool rightToLeft = false;
    std::vector<ButtonSpec> buttons;  // in index order, at least one
    int32 defaultButton = 0;
    int32 focus = 0;  // a button's index, or kFieldFocus
    std::optional<FieldSpec> field;

    // Where it shows it: none for a display that lays out itself.
    std::optional<AlertGeometry> geometry;
};

struct Answer {
    Outcome outcome;  // a display that returns no press says how the alert ended
    bool fieldEdited = false;
    std::string fieldText;  // what the field holds, when it was edited
};

// ---- input ----

// What the person's keys, clicks and the window manager mean, whatever
// produced them. A display maps its own key codes to these in one place;
// AlertInput turns them into the answer.
enum class Event {
    Cancel,        // Escape, or the window closed: button 0
    PressDefault,  // the default button, wherever the focus is
    PressFocused,  // the focused button; from the field, the default one
    FocusNext,     // in a circle, the field first
    FocusPrevious,
    FocusLeft,   // the button to the left; from the first, the field
    FocusRight,  // the button to the right; from the field, the first
};

class AlertInput {
public:
    explicit AlertInput(const AlertSpec& alert);

    void Handle(Event event);
    // A click on a button.
    void Press(int32 button);
    // A click on a button or the field gives it the focus.
    void SetFocus(int32 target);

    int32 Focus() const { return fFocus; }
    bool InField() const { return fFocus == kFieldFocus; }
    // The first choice stands: input after it is ignored.
    bool Answered() const { return fChoice >= 0; }
    int32 Choice() const { return fChoice; }

private:
    int32 fButtons;
    int32 fDefault;
    bool fHasField;
    int32 fFocus;
    int32 fChoice = -1;
};

// ---- when input counts ----

// Input counts as an answer only once the person can have seen the alert.
// Keys and clicks before it shows, and a run of input that goes on from
// before it showed, do nothing, until a pause in it as long as kQuietGap;
// then the first press counts, and every one after it. With no input just
// before it showed, the first press counts at once. A display asks here
// for each key press and each click, with the time it came, and drops what
// does not count altogether.
class AnswerGate {
public:
    using Clock = std::chrono::steady_clock;
    // The pause that ends a run of typing: longer than nearly all the gaps
    // between one typist's keys, as long as browsers keep the buttons of a
    // security prompt from answering after it shows.
    static constexpr std::chrono::milliseconds kQuietGap{1000};
    // Sooner after the alert shows than this, no one can have read it and
    // pressed a key in answer, and a typist who goes on typing has pressed
    // the next key: few leave longer between two (the mean is a quarter of
    // a second).
    static constexpr std::chrono::milliseconds kReactionTime{400};

    // The alert can be seen from now on; also when it has the focus back,
    // after which the first press has to wait for the rule again.
    void Shown();
    // Input that the display saw come before the alert showed.
    void InputBefore(Clock::time_point when);
    // The display cannot tell whether input came just before the alert
    // showed (keys typed into another window): a press sooner than the
    // reaction time after now is taken for part of such a run.
    void InputBeforeUnseen(Clock::time_point now);
    // A key press or a click, at now: true when it counts.
    bool Counts(Clock::time_point now);

private:
    bool fShown = false;
    bool fCounted = false;
    std::optional<Clock::time_point> fLastInput;
};

// ---- a display ----

// Spacing of an alert, in the display's units.
struct AlertMetrics {
    float padding = 0;   // from the window's edge to its content
    float spacing = 0;   // between the icon, the message, the buttons
    float iconSize = 0;  // the icon is a square
    float buttonHeight = 0;
    float minButtonWidth = 0;
    float textWidth = 0;     // the message is wrapped at this width
    float minTextWidth = 0;  // the message column is never narrower, so a field below it has room
};

class Backend {
public:
    virtual ~Backend() = default;

    // --- measuring, asked only of a display that does not lay out itself ---
    // The terminal lays the alert out anew whenever its size changes.
    virtual bool LaysOutItself() const { return false; }
    virtual AlertMetrics Metrics() { return {}; }
    // The size of text wrapped at maxWidth; the width is the widest line.
    virtual BSize TextSize(const char* /*text*/, float /*maxWidth*/) { return {}; }
    virtual float ButtonWidth(const char* /*label*/) { return 0; }
    virtual float FieldHeight() { return 0; }
    // The largest size a window may take; empty when there is no limit.
    virtual BSize WorkArea() { return {}; }

    // --- running ---
    // Shows the alert and blocks until it is answered.
    virtual Answer Run(const AlertSpec& alert) = 0;
};

// ---- choosing the display ----

// Defined once per program: the display the application runs on, or null
// when there is none.
std::unique_ptr<Backend> OpenBackend();

// The terminal backend, built into the program; null when there is no
// terminal to ask on.
std::unique_ptr<Backend> OpenTerminalBackend();

}  // namespace wexel

// ---- the window module's entry points ----

extern "C" {
// The contract the module was built against; the command opens the module
// only when this is its own kBackendContract.
uint32_t wexel_window_backend_contract();
// The window backend, or null when no display opens. Where a library of
// the display leaves no way back (a handler that must not return), the
// module ends the process through end, with the outcome.
wexel::Backend* wexel_open_window_backend(wexel::ProcessEnd end);
}
