/*
 * Turns input events into a single answer and decides which presses may count. AlertInput tracks
 * the focus and keeps the first valid button index; AnswerGate holds presses back until the alert
 * is shown and input has paused. They share no state, so a display has to ask the gate before it
 * passes a press on.
 */
#include "backend.h"

namespace wexel {

// fDefault reads fButtons and fFocus reads fDefault, so their declaration order matters.
AlertInput::AlertInput(const AlertSpec& alert)
    : fButtons(static_cast<int32>(alert.buttons.size())),
      fDefault(alert.defaultButton >= 0 && alert.defaultButton < fButtons ? alert.defaultButton : 0),
      fHasField(alert.field.has_value()), fFocus(fDefault)
{
    SetFocus(alert.focus);
}

void AlertInput::Press(int32 button)
{
    if (!Answered() && button >= 0 && button < fButtons)
        fChoice = button;
}

void AlertInput::SetFocus(int32 target)
{
    if ((target == kFieldFocus && fHasField) || (target >= 0 && target < fButtons))
        fFocus = target;
}

void AlertInput::Handle(Event event)
{
    // The field comes first in the order of the focus, as kFieldFocus.
    const int32 first = fHasField ? kFieldFocus : 0;
    const int32 span = fButtons - first;
    switch (event) {
    case Event::Cancel: Press(0); break;
    case Event::PressDefault: Press(fDefault); break;
    case Event::PressFocused: Press(InField() ? fDefault : fFocus); break;
    case Event::FocusNext:
    case Event::FocusPrevious:
        if (span > 0) {
            const int32 step = event == Event::FocusNext ? 1 : -1;
            // With a field and three buttons, first is -1 and span 4: next from button 2 gives 4 %
            // 4 = 0, hence -1, the field. Adding span keeps a backward step from going negative.
            fFocus = first + ((fFocus - first + step) % span + span) % span;
        }
        break;
    case Event::FocusLeft:
        if (fFocus > 0)
            fFocus--;
        else if (fFocus == 0 && fHasField)
            fFocus = kFieldFocus;
        break;
    case Event::FocusRight:
        if (fFocus < fButtons - 1)
            fFocus++;
        break;
    }
}

// ---- when input counts ----

void AnswerGate::Shown()
{
    fShown = true;
    fCounted = false;
}

void AnswerGate::InputBefore(Clock::time_point when)
{
    if (!fLastInput || when > *fLastInput)
        fLastInput = when;
}

void AnswerGate::InputBeforeUnseen(Clock::time_point now)
{
    // Dates the input 600 ms back, so the 1000 ms gap ends 400 ms from now.
    InputBefore(now - kQuietGap + kReactionTime);
}

bool AnswerGate::Counts(Clock::time_point now)
{
    if (fCounted)
        return true;
    if (!fShown || (fLastInput && now - *fLastInput < kQuietGap)) {
        // A dropped press restarts the quiet gap.
        InputBefore(now);
        return false;
    }
    fCounted = true;
    return true;
}

}  // namespace wexel
