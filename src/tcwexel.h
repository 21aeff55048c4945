// wexel: asks the user a question in an alert and reports the answer.
#pragma once

#include <Application.h>
#include <InterfaceDefs.h>
#include <Outcome.h>
#include <TextControl.h>

// Everything the command line says and everything the run produces.
class Arguments {
public:
    Arguments();
    ~Arguments();
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    void ArgvReceived(int32 argc, char** argv);
    void Usage();
    void SetChoice(int32 but);
    // How the alert ended; a press is also the choice.
    void SetOutcome(const wexel::Outcome& outcome);

    bool Good() const { return good; }
    bool Received() const { return received; }
    bool IsModal() const { return modal; }
    bool IsSelectable() const { return selectable; }
    bool HasTextControl() const { return hasTextControl; }
    alert_type Type() const { return type; }
    const char* Text() const { return text; }
    const char* ButtonZero() const { return buttonZero; }
    const char* ButtonOne() const { return buttonOne; }
    const char* ButtonTwo() const { return buttonTwo; }
    const char* ChoiceText() const { return choiceText; }
    int32 ChoiceNumber() const { return choiceNumber; }
    const wexel::Outcome& AlertOutcome() const { return alertOutcome; }
    const char* TextControlDefaultText() const { return textControlDefaultText; }
    const char* TextControlReturnString() const { return textControlReturnString; }
    const char* Title() const { return "wexel"; }

    // The text-entry field stores its final text through this address.
    char** TextControlReturnSlot() { return &textControlReturnString; }

private:
    bool good;
    bool received;
    bool modal;
    bool selectable;
    bool hasTextControl;
    alert_type type;
    char* text;
    char* buttonZero;
    char* buttonOne;
    char* buttonTwo;
    const char* choiceText;
    int32 choiceNumber;
    wexel::Outcome alertOutcome;
    char* textControlDefaultText;
    char* textControlReturnString;
};

extern Arguments arguments;

class WexelApplication : public BApplication {
public:
    WexelApplication();
    ~WexelApplication() override;
    void ReadyToRun() override;
    void ArgvReceived(int32 argc, char** argv) override;
};

// A text-entry field that saves its text into *saveTarget when destroyed.
class AutosaveTextControl : public BTextControl {
public:
    AutosaveTextControl(BRect frame, const char* name, const char* label, const char* text, BMessage* message,
                        char** saveTarget);
    ~AutosaveTextControl() override;

private:
    char** saveTarget;
};

extern const char* const kUsageText;
