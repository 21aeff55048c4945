// The alert drawn as a box in the middle of the screen, and the keys and
// clicks it takes until it is answered.
#pragma once

#include "alert_content.h"
#include "backend.h"
#include "cell_layout.h"
#include "key_decoder.h"
#include "keys.h"
#include "screen.h"
#include "terminal_session.h"

namespace wexel::tty {

class BoxedAlert {
public:
    // The session is open; input holds the focus and takes the answer.
    BoxedAlert(TerminalSession& session, Content& content, const TextFilter& filter, AlertInput& input)
        : fSession(session), fContent(content), fFilter(filter), fInput(input)
    {
    }
    BoxedAlert(const BoxedAlert&) = delete;
    BoxedAlert& operator=(const BoxedAlert&) = delete;

    // The index of the pressed button; or -1 with *signal set when a
    // signal or a hang-up ends the alert.
    int Run(int* signal);

private:
    void setUpColors();
    void relayOut();
    int maxScroll() const;
    void clampScroll();
    void scrollBy(int lines);

    void put(int row, int column, std::string_view text, int width, Style style);
    void drawBox();
    void drawBorder();
    void drawIcon();
    void draw();

    int buttonAt(int row, int column) const;
    void take(const DecodedKey& key, AnswerGate::Clock::time_point at);
    void handle(const Key& key);
    bool act(const Key& key);
    void handleMouse();
    void insert(wint_t key);

    TerminalSession& fSession;
    Content& fContent;
    const TextFilter& fFilter;
    AlertInput& fInput;
    AnswerGate fGate;
    Layout fLayout;
    int fLayoutFocus = 0;  // the focus fLayout was made for
    int fScroll = 0;
    int fPressed = -1;
    MouseReport fMouse;  // the latest
    // Without colours the mark is bold in the terminal's own colours, which are legible by choice.
    Style fIconStyle{.bold = true};
    bool fPasting = false;
};

}  // namespace wexel::tty
