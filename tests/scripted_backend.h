// A display for tests: records what an alert shows and plays a scripted answer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Alert.h>

namespace scripted {

struct Script {
    bool displayAvailable = true;
    int32 press = 0;                   // the index Go returns; kDisplayLost for none
    int32 signal = 0;                  // a signal that ends the alert instead
    std::optional<std::string> typed;  // replaces the field's text, as typing would
};

struct ViewRecord {
    std::string kind;  // "icon", "text", "field", "button"
    std::string name;
    BRect frame;  // in window coordinates
    bool focus = false;
};

struct Record {
    bool shown = false;
    std::string title;
    std::string text;
    std::vector<std::string> labels;
    int32 defaultButton = -1;
    alert_type type = B_EMPTY_ALERT;
    window_feel feel = B_NORMAL_WINDOW_FEEL;
    bool selectable = false;
    bool rightToLeft = false;
    BRect window;
    bool messageScrolls = false;
    std::vector<ViewRecord> views;
    std::optional<std::string> fieldText;  // what the field showed when it opened

    const ViewRecord* Find(const std::string& kind) const;
};

// A press of no button: the display went away.
constexpr int32 kDisplayLost = -1;

// The sizes the scripted display measures.
constexpr float kFieldHeight = 22;
constexpr float kMinTextWidth = 120;
constexpr float kWorkWidth = 1000;
constexpr float kWorkHeight = 700;

inline Script Press(int32 index)
{
    Script s;
    s.press = index;
    return s;
}

inline Script Typed(int32 index, std::string text)
{
    Script s = Press(index);
    s.typed = std::move(text);
    return s;
}

inline Script EndedBy(int32 signal)
{
    Script s;
    s.signal = signal;
    return s;
}

inline Script NoDisplay()
{
    Script s;
    s.displayAvailable = false;
    return s;
}

extern Script script;
extern Record record;

}  // namespace scripted
