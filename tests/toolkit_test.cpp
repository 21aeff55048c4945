/*
 * Checks the application from the command line down to single views. The Alert tests call
 * ShowAlert and then read the global record, which the next ShowAlert replaces, so whatever is
 * compared across two alerts is copied first. The Window and View tests build windows directly and
 * watch ownership and resizing. The AnswerGate test passes computed times to the gate, so it needs
 * no waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <Alert.h>
#include <TextControl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <unistd.h>

#include "backend.h"
#include "test_support.h"

using scripted::record;
using testing_support::ShowAlert;

namespace {

TEST(Alert, ShowsWhatTheCommandLineAsks)
{
    ShowAlert({"--warning", "--selectable", "Disk almost full", "Ignore", "Clean"}, scripted::Press(1));
    ASSERT_TRUE(record.shown);
    EXPECT_EQ(record.title, "wexel");
    EXPECT_EQ(record.text, "Disk almost full");
    EXPECT_EQ(record.labels, (std::vector<std::string>{"Ignore", "Clean"}));
    EXPECT_EQ(record.defaultButton, 1);
    EXPECT_EQ(record.type, B_WARNING_ALERT);
    EXPECT_TRUE(record.selectable);
    EXPECT_NE(record.feel, B_MODAL_ALL_WINDOW_FEEL);
    EXPECT_EQ(record.Find("field"), nullptr);
    // The answer is in the global arguments, not in the record. ShowAlert resets them only at its
    // start, so they can still be read here.
    EXPECT_EQ(arguments.ChoiceNumber(), 1);
    EXPECT_STREQ(arguments.ChoiceText(), "Clean");
}

TEST(Alert, TitleIsAlwaysWexel)
{
    // The one text given is the message; it must not end up as the window's title.
    ShowAlert({"--modal", "My Title"});
    EXPECT_EQ(record.title, "wexel");
    EXPECT_EQ(record.feel, B_MODAL_ALL_WINDOW_FEEL);
    EXPECT_FALSE(record.selectable);
}

TEST(Alert, TypeReachesTheAlertUnchanged)
{
    // The null entry stands for no option at all, which must give the same type as --info.
    const std::pair<const char*, alert_type> cases[] = {
        {nullptr, B_INFO_ALERT},  {"--empty", B_EMPTY_ALERT},     {"--info", B_INFO_ALERT},
        {"--idea", B_IDEA_ALERT}, {"--warning", B_WARNING_ALERT}, {"--stop", B_STOP_ALERT},
    };
    for (const auto& [option, type] : cases) {
        std::vector<std::string> args = {"hi"};
        if (option)
            args.insert(args.begin(), option);
        ShowAlert(args);
        EXPECT_EQ(record.type, type) << (option ? option : "no option");
        // The scripted display records an icon only when the layout gave it a valid frame, so this
        // checks that only the empty type goes without one.
        EXPECT_EQ(record.Find("icon") != nullptr, type != B_EMPTY_ALERT) << (option ? option : "no option");
    }
}

TEST(Alert, DefaultButtonHasTheFocusWithoutAField)
{
    ShowAlert({"hi", "a", "b", "c"});
    ASSERT_EQ(record.labels.size(), 3u);
    // Adds up the focus flags as 0 or 1, so a total of 1 means that exactly one view has the
    // focus.
    int focused = 0;
    for (const scripted::ViewRecord& view : record.views)
        focused += view.focus;
    EXPECT_EQ(focused, 1);
    // Buttons are recorded last and in order, so the last view is button "c", the default one.
    const scripted::ViewRecord& last = record.views.back();
    EXPECT_EQ(last.kind, "button");
    EXPECT_TRUE(last.focus);
}

TEST(Alert, ButtonsAreRightAlignedInCommandLineOrder)
{
    ShowAlert({"hi", "a", "bb", "ccc"});
    std::vector<BRect> buttons;
    for (const scripted::ViewRecord& view : record.views) {
        if (view.kind == "button")
            buttons.push_back(view.frame);
    }
    ASSERT_EQ(buttons.size(), 3u);
    for (size_t i = 1; i < buttons.size(); i++) {
        EXPECT_LT(buttons[i - 1].right, buttons[i].left);
        EXPECT_EQ(buttons[i - 1].Height(), buttons[i].Height());
    }
    EXPECT_LT(buttons.back().right, record.window.Width());
    // The frames are in window coordinates, so the window's rectangle is moved to the origin
    // before the two are compared.
    EXPECT_TRUE(record.window.OffsetByCopy(-record.window.left, -record.window.top).Contains(buttons.front()));
}

// A right-to-left alert is the mirror image of a left-to-right one of the
// same sizes: the icon on the right, the default button at the left end.
TEST(Alert, RightToLeftMessageOrLocaleMirrorsTheAlert)
{
    // Each byte takes a cell on the scripted display, so these take the same room.
    const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd?";
    const std::string latin(hebrew.size(), 'x');
    const std::string neutral(hebrew.size(), '7');
    struct Case {
        const char* locale;
        const std::string& message;
        bool mirrored;
    };
    // The letters of the message decide first: Hebrew is mirrored under a German locale, and Latin
    // is not under a Hebrew one. Digits settle no direction, so there the locale decides.
    const Case cases[] = {
        {"de_DE.UTF-8", hebrew, true},  {"he_IL.UTF-8", latin, false},   {"he_IL.UTF-8", neutral, true},
        {"ar_EG.UTF-8", neutral, true}, {"de_DE.UTF-8", neutral, false}, {"C", latin, false},
    };
    // The reference run. Its Latin message keeps it left to right, and its views are copied
    // because each run below replaces the record.
    ShowAlert({"--warning", "--textcontrol", "ab", latin, "Cancel", "Don't save", "Save"});
    const std::vector<scripted::ViewRecord> leftToRight = record.views;
    const float width = record.window.Width();
    for (const Case& c : cases) {
        // LC_ALL overrides the other locale variables. It is removed right after the run, so that
        // later tests do not inherit it.
        setenv("LC_ALL", c.locale, 1);
        ShowAlert({"--warning", "--textcontrol", "ab", c.message, "Cancel", "Don't save", "Save"});
        unsetenv("LC_ALL");
        const std::string name = std::string(c.locale) + " " + c.message;
        EXPECT_EQ(record.rightToLeft, c.mirrored) << name;
        ASSERT_EQ(record.views.size(), leftToRight.size()) << name;
        for (size_t i = 0; i < record.views.size(); i++) {
            const BRect ltr = leftToRight[i].frame;
            // Mirroring swaps the two sides about the window's width: in a window 400 wide, a
            // frame from 10 to 42 goes to 358 to 390. Top and bottom stay.
            const BRect expected = c.mirrored ? BRect(width - ltr.right, ltr.top, width - ltr.left, ltr.bottom) : ltr;
            EXPECT_EQ(record.views[i].frame, expected) << name << ": " << record.views[i].kind;
        }
        const BRect icon = record.Find("icon")->frame, text = record.Find("text")->frame;
        const BRect defaultButton = record.views.back().frame, previous = record.views[record.views.size() - 2].frame;
        // Comparing with the flag checks both ways: a mirrored alert must have the icon to the
        // right of the text, and any other must not.
        EXPECT_EQ(c.mirrored, icon.left > text.right) << name;
        EXPECT_EQ(c.mirrored, defaultButton.right < previous.left) << name;
    }
}

TEST(Alert, FieldSitsBelowTheMessageAndTheWindowGrowsByItsHeight)
{
    ShowAlert({"--textcontrol", "/var/tmp", "Where?", "Cancel", "Save"});
    // The same alert without a field, shown for its height and for the message frame read below.
    const float plainHeight = [] {
        ShowAlert({"Where?", "Cancel", "Save"});
        return record.window.Height();
    }();
    const scripted::ViewRecord* plainText = record.Find("text");
    ASSERT_NE(plainText, nullptr);
    // A copy, because the next ShowAlert replaces the views that plainText points into.
    const BRect messageBefore = plainText->frame;

    ShowAlert({"--textcontrol", "/var/tmp", "Where?", "Cancel", "Save"});
    const scripted::ViewRecord* field = record.Find("field");
    const scripted::ViewRecord* text = record.Find("text");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(field->name, "_tc_");
    EXPECT_EQ(*record.fieldText, "/var/tmp");

    // The space between message and field. With a field 22 high, the window must be 27 higher than
    // without one.
    constexpr float kGap = 5;
    EXPECT_EQ(record.window.Height(), plainHeight + scripted::kFieldHeight + kGap);
    EXPECT_EQ(field->frame.top, messageBefore.bottom + kGap);
    EXPECT_EQ(field->frame.Height(), scripted::kFieldHeight);
    EXPECT_EQ(field->frame.left, text->frame.left);
    EXPECT_EQ(field->frame.right, text->frame.right);
    // The text view's frame reaches down around the field, so the field lies inside it and not
    // below it.
    EXPECT_TRUE(text->frame.Contains(field->frame));
    for (const scripted::ViewRecord& view : record.views) {
        if (view.kind == "button") {
            EXPECT_GE(view.frame.top, field->frame.bottom);
        }
    }

    // The field holds the focus, and nothing else does.
    for (const scripted::ViewRecord& view : record.views)
        EXPECT_EQ(view.focus, &view == field) << view.kind;
}

// The message "?" is one cell of 7 wide, so the field's width of 120 can come only from the
// minimum text width.
TEST(Alert, ShortMessageStillGivesTheFieldRoom)
{
    ShowAlert({"--textcontrol", "", "?"});
    const scripted::ViewRecord* field = record.Find("field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->frame.Width(), scripted::kMinTextWidth);
}

TEST(Alert, WideLabelsKeepEveryButtonInsideTheWindow)
{
    // The middle label alone would measure 700014 units against a work area 1000 wide, so the
    // buttons have to be narrowed.
    ShowAlert({"hi", "a", std::string(100000, 'b'), "c"});
    const BRect window = record.window.OffsetByCopy(-record.window.left, -record.window.top);
    EXPECT_LE(window.Width(), scripted::kWorkWidth);
    int buttons = 0;
    for (const scripted::ViewRecord& view : record.views) {
        if (view.kind != "button")
            continue;
        buttons++;
        EXPECT_TRUE(window.Contains(view.frame)) << view.frame.left << " " << view.frame.right;
        // A narrowed button must keep some width, or it could not be seen or clicked.
        EXPECT_GT(view.frame.Width(), 0);
    }
    EXPECT_EQ(buttons, 3);
}

TEST(Alert, LongMessageKeepsTheWindowInsideTheWorkArea)
{
    // At 50 bytes to a line this is 4000 lines, or 64000 units, against a work area 700 high.
    ShowAlert({"--textcontrol", "", std::string(200000, 'x')});
    EXPECT_LE(record.window.Height(), scripted::kWorkHeight);
    EXPECT_LE(record.window.Width(), scripted::kWorkWidth);
    const scripted::ViewRecord* text = record.Find("text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->frame.Contains(record.Find("field")->frame));
}

// The scripted display wraps 50 bytes to a line of 16 units; 38 lines fit
// the work area beside the buttons and a field's room.
TEST(Alert, MessageScrollsOnlyWhenTallerThanItsRoom)
{
    const struct {
        size_t bytes;
        bool scrolls;
    } cases[] = {{1, false}, {38 * 50, false}, {38 * 50 + 1, true}, {200000, true}};
    for (const auto& c : cases) {
        ShowAlert({std::string(c.bytes, 'x')});
        EXPECT_EQ(record.messageScrolls, c.scrolls) << c.bytes;
        EXPECT_LE(record.window.Height(), scripted::kWorkHeight) << c.bytes;
    }
}

TEST(Alert, MessageIsStoredByteForByte)
{
    // Holds markup, a mnemonic's underscore, a printf directive, a byte that is never valid in
    // UTF-8 and a terminal escape sequence. Nothing on the way may interpret, escape or drop any
    // of them.
    const std::string message = "<b>x</b> & _Save %s\xff\x1b]0;t\x07";
    ShowAlert({message});
    EXPECT_EQ(record.text, message);
}

// Counts destructions, to show that a window destroys each view once.
class CountedView : public BView {
public:
    // The counter belongs to the test and must outlive the view, whose destructor writes to it.
    explicit CountedView(int* deaths) : BView(BRect(0, 0, 10, 10), "counted", B_FOLLOW_ALL, 0), fDeaths(deaths) {}
    ~CountedView() override { ++*fDeaths; }

private:
    int* fDeaths;
};

TEST(Window, DestroysItsViewsOnce)
{
    int deaths = 0;
    auto* window = new BWindow(BRect(0, 0, 100, 100), "w", B_NORMAL_WINDOW_FEEL);
    auto* parent = new CountedView(&deaths);
    window->AddChild(parent);
    parent->AddChild(new CountedView(&deaths));
    parent->AddChild(new CountedView(&deaths));
    // The window is made with new and never deleted here: Quit ends its life and that of its
    // views.
    window->Quit();
    // The parent and its two children. A smaller count would be a view left behind, a larger one a
    // view destroyed twice.
    EXPECT_EQ(deaths, 3);
}

TEST(Window, FieldSavesItsTextWhenTheWindowCloses)
{
    char* slot = nullptr;
    auto* window = new BWindow(BRect(0, 0, 100, 100), "w", B_NORMAL_WINDOW_FEEL);
    // The control gets the address of slot and fills it when it is destroyed with its window, so
    // slot must outlive the window.
    auto* field = new AutosaveTextControl(BRect(0, 0, 50, 20), "_tc_", nullptr, "default", nullptr, &slot);
    window->AddChild(field);
    field->SetText("caf\xc3\xa9 \xf0\x9f\x90\x8b");
    // Changing the text must not fill the slot yet; only closing the window does.
    EXPECT_EQ(slot, nullptr);
    window->Quit();
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "caf\xc3\xa9 \xf0\x9f\x90\x8b");
    // The saved text is a heap copy that outlives the control and belongs to the caller.
    free(slot);
}

TEST(View, ResizingModesMoveAndStretchChildren)
{
    struct Case {
        uint32 mode;
        BRect after;
    };
    const BRect start(10, 20, 30, 40);
    // The window grows by 5 and 7. Following right and bottom moves the whole frame, from 10..30
    // to 15..35 across and from 20..40 to 27..47 down; following both sides keeps the left edge
    // and moves only the right one.
    const Case cases[] = {
        {B_FOLLOW_LEFT | B_FOLLOW_TOP, start},
        {B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(15, 27, 35, 47)},
        {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 20, 35, 40)},
        {B_FOLLOW_ALL, BRect(10, 20, 35, 47)},
    };
    for (const Case& c : cases) {
        BWindow window(BRect(0, 0, 100, 100), "w", B_NORMAL_WINDOW_FEEL);
        auto* view = new BView(start, "v", c.mode, 0);
        window.AddChild(view);
        window.ResizeBy(5, 7);
        EXPECT_EQ(view->Frame(), c.after) << std::hex << c.mode;
        // Bounds has the frame's size but starts at 0, 0, wherever the view is in its parent.
        EXPECT_EQ(view->Bounds(), BRect(0, 0, c.after.Width(), c.after.Height()));
    }
}

TEST(View, GrandchildrenFollowTheirGrowingParent)
{
    BWindow window(BRect(0, 0, 100, 100), "w", B_NORMAL_WINDOW_FEEL);
    auto* parent = new BView(BRect(10, 10, 90, 50), "p", B_FOLLOW_ALL, 0);
    // This frame is in the parent's coordinates. The parent grows from 40 to 52 high, so the child
    // at its bottom moves from 30 to 42; the width is unchanged, so left-right following has
    // nothing to stretch.
    auto* child = new BView(BRect(0, 30, 80, 40), "c", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, 0);
    window.AddChild(parent);
    parent->AddChild(child);
    window.ResizeBy(0, 12);
    EXPECT_EQ(parent->Frame(), BRect(10, 10, 90, 62));
    EXPECT_EQ(child->Frame(), BRect(0, 42, 80, 52));
}

}  // namespace

namespace {

// Compares device numbers, which mean something only for device files, hence the test for a
// character device. A closed descriptor fails in fstat and gives false.
bool isDevNull(int fd)
{
    struct stat st = {};
    struct stat null = {};
    return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode);
}

// A descriptor opened for the display must never become stdout.
TEST(ApplicationDeathTest, ClosedStdoutIsReservedBeforeADisplayOpens)
{
    // Once descriptor 1 is closed, the next open could be given that number. The application's
    // constructor must have put /dev/null there by the time it returns. The block runs in a child
    // process, so the test program keeps its own stdout.
    EXPECT_EXIT(
        {
            close(STDOUT_FILENO);
            BApplication app("application/x-test");
            _exit(isDevNull(STDOUT_FILENO) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

using Clock = wexel::AnswerGate::Clock;
using std::chrono::milliseconds;

// What happens to the alert, at a time in ms from its start.
enum class Step {
    Shown,
    // Input from before the alert was shown, given to the gate with its time.
    InputBefore,
    Unseen,
    Press
};

// One step of a case. For Shown the time is only there for the reader, because the gate's Shown
// takes none.
struct Happening {
    Step step;
    int atMs;
    bool counts = false;  // for Press: whether it is expected to count
};

struct GateCase {
    const char* name;
    std::vector<Happening> steps;
};

// Both limits are read from the gate, so the edges tested below move with them. This gap is a time
// in ms and has nothing to do with the layout's kGap in the field test.
const int kGap = static_cast<int>(wexel::AnswerGate::kQuietGap.count());
const int kReaction = static_cast<int>(wexel::AnswerGate::kReactionTime.count());

// Steps are listed in time order, and kGap - 1 and kGap are the two sides of the limit. A refused
// key restarts the pause, so after the one at 240 + kGap - 1 the next counts only a full kGap
// later. In the same way, the unseen case refuses the key at kReaction + 100 because it follows a
// refused one by just 101 ms.
const GateCase kGateCases[] = {
    {"a key before the alert shows does nothing", {{Step::Press, 0}, {Step::Shown, 10}}},
    {"nothing before: the first key counts at once", {{Step::Shown, 0}, {Step::Press, 1, true}}},
    {"nothing before: a key 0.8 s after counts", {{Step::Shown, 0}, {Step::Press, 800, true}}},
    {"typed ahead, then a key before the pause", {{Step::InputBefore, 0}, {Step::Shown, 5}, {Step::Press, kGap - 1}}},
    {"typed ahead, then a key after the pause", {{Step::InputBefore, 0}, {Step::Shown, 5}, {Step::Press, kGap, true}}},
    {"typing goes on: each key restarts the pause",
     {{Step::Press, 0},
      {Step::Shown, 60},
      {Step::Press, 120},
      {Step::Press, 240},
      {Step::Press, 240 + kGap - 1},
      {Step::Press, 240 + kGap - 1 + kGap, true}}},
    {"once a key counts every later one does",
     {{Step::Shown, 0}, {Step::Press, 500, true}, {Step::Press, 510, true}, {Step::Press, 520, true}}},
    {"unseen before: a key sooner than a reaction is part of a run",
     {{Step::Unseen, 0}, {Step::Shown, 0}, {Step::Press, kReaction - 1}, {Step::Press, kReaction + 100}}},
    {"unseen before: a key after a reaction counts",
     {{Step::Unseen, 0}, {Step::Shown, 0}, {Step::Press, kReaction, true}}},
    {"shown again: the rule starts over",
     {{Step::Shown, 0},
      {Step::Press, 10, true},
      {Step::Unseen, 2000},
      {Step::Shown, 2000},
      {Step::Press, 2010},
      {Step::Press, 2010 + kGap, true}}},
};

}  // namespace

TEST(AnswerGate, CountsOnlyInputThatCanAnswerTheShownAlert)
{
    const Clock::time_point start = Clock::now();
    for (const GateCase& c : kGateCases) {
        // Each case needs a new gate, since a gate remembers earlier input and whether a key has
        // already counted.
        wexel::AnswerGate gate;
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Happening& h = c.steps[i];
            const Clock::time_point at = start + milliseconds(h.atMs);
            switch (h.step) {
            case Step::Shown: gate.Shown(); break;
            case Step::InputBefore: gate.InputBefore(at); break;
            case Step::Unseen: gate.InputBeforeUnseen(at); break;
            // Asking is also telling: a press that does not count still affects the later ones, so
            // Counts is called exactly once for each press.
            case Step::Press: EXPECT_EQ(gate.Counts(at), h.counts) << c.name << ", step " << i; break;
            }
        }
    }
}
