#include "tcwexel.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Alert.h>
#include <TextView.h>

// An internal consistency check that stays in every build, NDEBUG or not,
// and reports the way the C library's assertions do.
#define WEXEL_CHECK(expr) ((expr) ? void(0) : checkFailed(#expr, __FILE__, __LINE__, __func__))

namespace {

const char* const kSignature = "application/x-vnd.QUOM.cmd-wexel";
const char* const kDefaultButtonLabel = "OK";
const char* const kTextControlName = "_tc_";
// The field is placed this far below the message, and the window grows by as much.
constexpr float kFieldGap = 5;
constexpr float kFieldStartHeight = 30;

// The exit statuses besides a button's index.
// The command line was rejected; the usage text is on standard error.
constexpr int kExitUsage = 126;
// Nobody can be asked: no display and no terminal, or the display went away.
constexpr int kExitNoDisplay = 127;
// Ended by signal n: kExitSignalBase + n, as the shell reports it.
constexpr int kExitSignalBase = 128;

[[noreturn]] void checkFailed(const char* expr, const char* file, int line, const char* function)
{
    fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name, file, line, function,
            expr);
    abort();
}

void replace(char*& slot, const char* value)
{
    free(slot);
    slot = strdup(value);
}

// The one place an outcome becomes the command's exit status. A signal ends
// the process by itself, as if the alert had never caught it, since the
// shell must see the signal, which no status can carry; its status is only
// for a signal that does not end a process.
int exitStatus(const wexel::Outcome& outcome)
{
    switch (outcome.kind) {
    case wexel::Outcome::Kind::Pressed: return outcome.button;
    case wexel::Outcome::Kind::DisplayLost: break;
    case wexel::Outcome::Kind::Signalled: {
        signal(outcome.signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, outcome.signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(outcome.signal);
        return kExitSignalBase + outcome.signal;
    }
    }
    return kExitNoDisplay;
}

// Where a display's library leaves no way back: nothing has been written to
// standard output yet, and nothing is flushed.
[[noreturn]] void endProcess(const wexel::Outcome& outcome)
{
    _exit(exitStatus(outcome));
}

}  // namespace

const char* const kUsageText =
    "usage: wexel [ <type> ] [ --modal ] [ --help ] [ --selectable ] [ --textcontrol <deftext> ] text [ button1 [ "
    "button2 [ button3 ]]]\n"
    "<type> is --empty | --info | --idea | --warning | --stop\n"
    "--modal makes the alert system modal and shows it in all workspaces.\n"
    "--selectable makes the text area mouse-selectable, so it can be copied and dragged elsewhere.\n"
    "--textcontrol adds a textcontrol object to the alert, so the user can enter a line of text.\n"
    "<deftext> is the default text of the text control object, use \"\" to have it empty.\n"
    "If any button argument is given, exit status is button number (starting with 0)\n"
    " and 'wexel' will print the title of the button pressed to stdout.\n"
    "The value of the text control is returned on the standard output,\n"
    " after the label of the pressed button and a tab character.\n"
    " Entering the text \"bluewhales\" and clicking Ok would give:\n"
    "Ok\tbluewhales\n";

Arguments arguments;

Arguments::Arguments()
    : good(false), received(false), modal(false), selectable(false), hasTextControl(false), type(B_INFO_ALERT),
      text(nullptr), buttonZero(nullptr), buttonOne(nullptr), buttonTwo(nullptr), choiceText(nullptr), choiceNumber(0),
      textControlDefaultText(nullptr), textControlReturnString(nullptr)
{
}

Arguments::~Arguments()
{
    free(text);
    free(buttonZero);
    free(buttonOne);
    free(buttonTwo);
    free(textControlDefaultText);
    free(textControlReturnString);
}

void Arguments::ArgvReceived(int32 argc, char** argv)
{
    struct TypeOption {
        const char* name;
        alert_type type;
    };
    static const TypeOption kTypeOptions[] = {
        {"empty", B_EMPTY_ALERT},     {"info", B_INFO_ALERT}, {"idea", B_IDEA_ALERT},
        {"warning", B_WARNING_ALERT}, {"stop", B_STOP_ALERT},
    };

    received = true;
    if (argc <= 1)
        return;

    int32 i = 1;
    bool typeSeen = false;
    for (; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] != '-')
            break;
        const char* name = a + 2;

        if (strcmp(name, "modal") == 0) {
            modal = true;
        } else if (strcmp(name, "selectable") == 0) {
            selectable = true;
        } else if (strcmp(name, "textcontrol") == 0) {
            if (i + 1 >= argc)
                return;
            hasTextControl = true;
            replace(textControlDefaultText, argv[++i]);
        } else {
            const TypeOption* match = nullptr;
            for (const TypeOption& option : kTypeOptions) {
                if (strcmp(name, option.name) == 0)
                    match = &option;
            }
            if (!match || typeSeen)
                return;
            type = match->type;
            typeSeen = true;
        }
    }

    if (i >= argc)
        return;
    text = strdup(argv[i++]);
    buttonZero = strdup(i < argc ? argv[i++] : kDefaultButtonLabel);
    if (i < argc)
        buttonOne = strdup(argv[i++]);
    if (i < argc)
        buttonTwo = strdup(argv[i++]);
    good = true;
}

void Arguments::Usage()
{
    fprintf(stderr, "%s", kUsageText);
}

void Arguments::SetChoice(int32 but)
{
    WEXEL_CHECK(but >= 0 && but <= 2);
    choiceNumber = but;
    const char* const labels[] = {buttonZero, buttonOne, buttonTwo};
    choiceText = labels[but];
}

void Arguments::SetOutcome(const wexel::Outcome& outcome)
{
    alertOutcome = outcome;
    if (outcome.kind == wexel::Outcome::Kind::Pressed)
        SetChoice(outcome.button);
}

WexelApplication::WexelApplication() : BApplication(kSignature) {}

WexelApplication::~WexelApplication() = default;

void WexelApplication::ArgvReceived(int32 argc, char** argv)
{
    if (!arguments.Received())
        arguments.ArgvReceived(argc, argv);
}

void WexelApplication::ReadyToRun()
{
    BAlert* alert = new BAlert(arguments.Title(), arguments.Text(), arguments.ButtonZero(), arguments.ButtonOne(),
                               arguments.ButtonTwo(), B_WIDTH_AS_USUAL, arguments.Type());

    if (arguments.IsSelectable())
        alert->TextView()->MakeSelectable(true);

    if (arguments.HasTextControl() && arguments.TextControlDefaultText()) {
        BTextView* textView = alert->TextView();
        BRect frame = textView->Bounds();
        frame.top = frame.bottom;
        frame.bottom += kFieldStartHeight;
        frame.OffsetBy(0, kFieldGap);

        auto* field = new AutosaveTextControl(frame, kTextControlName, nullptr, arguments.TextControlDefaultText(),
                                              nullptr, arguments.TextControlReturnSlot());
        field->ResizeToPreferred();
        alert->ResizeBy(0, field->Bounds().Height() + kFieldGap);
        textView->AddChild(field, nullptr);
        field->MakeFocus(true);
    }

    if (arguments.IsModal())
        alert->SetFeel(B_MODAL_ALL_WINDOW_FEEL);

    wexel::Outcome outcome;
    alert->Go(&outcome);
    arguments.SetOutcome(outcome);
    Quit();
}

AutosaveTextControl::AutosaveTextControl(BRect frame, const char* name, const char* label, const char* text,
                                         BMessage* message, char** target)
    : BTextControl(frame, name, label, text, message, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE),
      saveTarget(target)
{
}

AutosaveTextControl::~AutosaveTextControl()
{
    replace(*saveTarget, Text());
}

int main(int argc, char** argv)
{
    arguments.ArgvReceived(argc, argv);
    if (!arguments.Good()) {
        arguments.Usage();
        return kExitUsage;
    }

    wexel::SetProcessEnd(endProcess);
    new WexelApplication;
    if (be_app->InitCheck() != B_OK)
        return kExitNoDisplay;
    be_app->Run();
    const wexel::Outcome& outcome = arguments.AlertOutcome();
    if (outcome.kind != wexel::Outcome::Kind::Pressed)
        return exitStatus(outcome);

    // The person has answered: a reader that has gone away must not turn
    // the answer into a death by SIGPIPE; the status still carries it.
    signal(SIGPIPE, SIG_IGN);
    printf("%s", arguments.ChoiceText());
    if (arguments.HasTextControl())
        printf("\t%s", arguments.TextControlReturnString());
    puts("");
    // The status still tells which button was pressed; the caller is told
    // why the label it asked for is missing. A reader that has gone away
    // wants no label, as a closed stdout does not.
    if ((fflush(stdout) != 0 || ferror(stdout)) && errno != EPIPE)
        fprintf(stderr, "%s: the answer's label could not be written: %s\n", program_invocation_short_name,
                strerror(errno));
    return exitStatus(outcome);
}
