// The rules every display follows (AlertInput) and the core's share of a
// narrow width among the buttons (FairShare).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "backend.h"
#include "fair_share.h"

namespace {

using wexel::AlertInput;
using wexel::AlertSpec;
using wexel::Event;
using wexel::kFieldFocus;

// Makes labels "b0", "b1" and so on, and the last button the default. The focus is passed on
// unchecked, so a test can also ask for one the alert cannot have.
AlertSpec alertWith(int32 buttons, bool field, int32 focus)
{
    AlertSpec alert;
    for (int32 i = 0; i < buttons; i++)
        alert.buttons.push_back({"b" + std::to_string(i)});
    alert.defaultButton = buttons - 1;
    if (field)
        alert.field = wexel::FieldSpec{};
    alert.focus = focus;
    return alert;
}

// What an input ends in: "F" or a button's index for the focus, "pN" for a press of button N.
std::string stateOf(const AlertInput& input)
{
    // The answer is looked at first: once a button is pressed, the result is "pN" wherever the
    // focus is.
    if (input.Answered())
        return "p" + std::to_string(input.Choice());
    return input.InField() ? "F" : std::to_string(input.Focus());
}

// One event tried on one shape of alert. The words of results follow the order of focusesOf: {2,
// true, FocusPrevious, "1 F 0"} says that the field leads to button 1, button 0 to the field and
// button 1 to button 0.
struct EventCase {
    int32 buttons;
    bool field;
    Event event;
    // What the event gives from each focus in turn: the field first, when
    // there is one, then each button.
    const char* results;
};

// The last button is the default one, as the program makes it.
const EventCase kEventCases[] = {
    {1, false, Event::Cancel, "p0"},
    {1, false, Event::PressDefault, "p0"},
    {1, false, Event::PressFocused, "p0"},
    {1, false, Event::FocusNext, "0"},
    {1, false, Event::FocusPrevious, "0"},
    {1, false, Event::FocusLeft, "0"},
    {1, false, Event::FocusRight, "0"},

    {2, false, Event::Cancel, "p0 p0"},
    {2, false, Event::PressDefault, "p1 p1"},
    {2, false, Event::PressFocused, "p0 p1"},
    {2, false, Event::FocusNext, "1 0"},
    {2, false, Event::FocusPrevious, "1 0"},
    {2, false, Event::FocusLeft, "0 0"},
    {2, false, Event::FocusRight, "1 1"},

    {3, false, Event::Cancel, "p0 p0 p0"},
    {3, false, Event::PressDefault, "p2 p2 p2"},
    {3, false, Event::PressFocused, "p0 p1 p2"},
    {3, false, Event::FocusNext, "1 2 0"},
    {3, false, Event::FocusPrevious, "2 0 1"},
    {3, false, Event::FocusLeft, "0 0 1"},
    {3, false, Event::FocusRight, "1 2 2"},

    {1, true, Event::Cancel, "p0 p0"},
    {1, true, Event::PressDefault, "p0 p0"},
    {1, true, Event::PressFocused, "p0 p0"},
    {1, true, Event::FocusNext, "0 F"},
    {1, true, Event::FocusPrevious, "0 F"},
    {1, true, Event::FocusLeft, "F F"},
    {1, true, Event::FocusRight, "0 0"},

    {2, true, Event::Cancel, "p0 p0 p0"},
    {2, true, Event::PressDefault, "p1 p1 p1"},
    {2, true, Event::PressFocused, "p1 p0 p1"},
    {2, true, Event::FocusNext, "0 1 F"},
    {2, true, Event::FocusPrevious, "1 F 0"},
    {2, true, Event::FocusLeft, "F F 0"},
    {2, true, Event::FocusRight, "0 1 1"},

    {3, true, Event::Cancel, "p0 p0 p0 p0"},
    {3, true, Event::PressDefault, "p2 p2 p2 p2"},
    {3, true, Event::PressFocused, "p2 p0 p1 p2"},
    {3, true, Event::FocusNext, "0 1 2 F"},
    {3, true, Event::FocusPrevious, "2 F 0 1"},
    {3, true, Event::FocusLeft, "F F 0 1"},
    {3, true, Event::FocusRight, "0 1 2 2"},
};

// The starting focuses in the order in which a row lists its results: two buttons and a field give
// kFieldFocus, 0, 1.
std::vector<int32> focusesOf(int32 buttons, bool field)
{
    std::vector<int32> focuses;
    if (field)
        focuses.push_back(kFieldFocus);
    for (int32 i = 0; i < buttons; i++)
        focuses.push_back(i);
    return focuses;
}

TEST(AlertInput, EveryEventFromEveryFocus)
{
    for (const EventCase& c : kEventCases) {
        std::istringstream expected(c.results);
        for (int32 focus : focusesOf(c.buttons, c.field)) {
            // A new input for each focus, since a press is final and a move of the focus would
            // change where the next event starts.
            AlertInput input(alertWith(c.buttons, c.field, focus));
            // If the alert did not start at this focus, the result below would be compared with
            // the wrong word of the row.
            ASSERT_EQ(input.Focus(), focus);
            input.Handle(c.event);
            std::string result;
            // When the row has too few words, result stays empty. That equals nothing stateOf
            // returns, so a short row fails too.
            expected >> result;
            EXPECT_EQ(stateOf(input), result) << c.buttons << " buttons, field " << c.field << ", event "
                                              << static_cast<int>(c.event) << ", from focus " << focus;
        }
        // A word left over means that the row lists more results than this shape of alert has
        // focuses.
        std::string rest;
        EXPECT_FALSE(expected >> rest) << "more results than focuses: " << c.results;
    }
}

const Event kEvents[] = {Event::Cancel,        Event::PressDefault, Event::PressFocused, Event::FocusNext,
                         Event::FocusPrevious, Event::FocusLeft,    Event::FocusRight};

// Once button first is pressed, neither an event nor a press of any button, itself included, may
// change the choice. The largest alert is used, with and without a field.
TEST(AlertInput, TheFirstChoiceStands)
{
    for (bool field : {false, true}) {
        for (int32 first = 0; first < wexel::kMaxButtons; first++) {
            AlertInput input(alertWith(wexel::kMaxButtons, field, 0));
            input.Press(first);
            for (Event event : kEvents)
                input.Handle(event);
            for (int32 other = 0; other < wexel::kMaxButtons; other++)
                input.Press(other);
            EXPECT_EQ(input.Choice(), first);
        }
    }
}

TEST(AlertInput, OnlyButtonsAndAnExistingFieldTakeTheFocusOrAPress)
{
    AlertInput input(alertWith(2, false, kFieldFocus));
    // A focus the alert cannot have leaves it on the default button.
    EXPECT_EQ(input.Focus(), 1);
    // This alert has no field, so the field's focus is refused just as an index past the last
    // button is.
    input.SetFocus(kFieldFocus);
    input.SetFocus(2);
    input.SetFocus(-5);
    EXPECT_EQ(input.Focus(), 1);
    input.SetFocus(0);
    EXPECT_EQ(input.Focus(), 0);
    // Refused presses must leave the alert unanswered, or the valid press after them would no
    // longer be the first and would be ignored.
    input.Press(2);
    input.Press(-1);
    EXPECT_FALSE(input.Answered());
    input.Press(1);
    EXPECT_EQ(input.Choice(), 1);
}

TEST(AlertInput, ADefaultOutOfRangeIsTheFirstButton)
{
    AlertSpec alert = alertWith(3, false, 0);
    // Set after alertWith, which makes the last button the default. The answer must be button 0,
    // not the nearest valid index, 2.
    alert.defaultButton = 7;
    AlertInput input(alert);
    input.Handle(Event::PressDefault);
    EXPECT_EQ(input.Choice(), 0);
}

// One call of FairShare: widths go in and shared is expected back, in the same order. It is a
// template because the rule is checked for float and for int, where a division can leave a
// remainder.
template <typename Number>
struct ShareCase {
    std::vector<Number> widths;
    Number room;
    Number minimum;
    std::vector<Number> shared;
};

// In the row with room 240, an equal share is 80, so 20 stays and leaves 220 for two. Their share
// is 110, so 100 stays too and the last one gets the remaining 120.
const ShareCase<float> kFloatShares[] = {
    {{100, 20, 300}, 500, 0, {100, 20, 300}},  // fits: unchanged
    {{10, 20}, 30, 0, {10, 20}},               // exactly the room: unchanged
    // The narrow keep their width and leave the rest to the wide.
    {{100, 20, 300}, 240, 0, {100, 20, 120}},
    {{300, 300, 300}, 300, 0, {100, 100, 100}},
    {{500}, 200, 0, {200}},
    // Never below the minimum, even past the room.
    {{100, 100}, 50, 40, {40, 40}},
    {{10, 10}, -5, 3, {3, 3}},
};

// Whole cells must still add up to the room: 10 among three gives 3, 3 and 4. In the second row 2
// stays as it is, and the 9 cells left are split into 4 and 5.
const ShareCase<int> kCellShares[] = {
    {{5, 5, 5}, 10, 0, {3, 3, 4}},  // the remainder goes to the last ones shared
    {{2, 9, 9}, 11, 1, {2, 4, 5}},
};

template <typename Number>
void checkShares(const ShareCase<Number>& c)
{
    // FairShare changes the widths in place, so it works on a copy and the table stays as it was.
    std::vector<Number> widths = c.widths;
    wexel::FairShare(widths.data(), static_cast<int32>(widths.size()), c.room, c.minimum);
    EXPECT_EQ(widths, c.shared) << "room " << c.room << ", minimum " << c.minimum;
}

TEST(FairShare, NarrowsOnlyWhatDoesNotFit)
{
    for (const ShareCase<float>& c : kFloatShares)
        checkShares(c);
    for (const ShareCase<int>& c : kCellShares)
        checkShares(c);
}

}  // namespace
