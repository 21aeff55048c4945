// Constants of the interface layer: alert types, window feels, resizing modes, view flags.
#pragma once

#include "SupportDefs.h"

enum alert_type : int32 {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT = 1,
    B_IDEA_ALERT = 2,
    B_WARNING_ALERT = 3,
    B_STOP_ALERT = 4,
};

enum button_width : int32 {
    B_WIDTH_AS_USUAL = 0,
    B_WIDTH_FROM_WIDEST = 1,
    B_WIDTH_FROM_LABEL = 2,
};

enum window_feel : int32 {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_MODAL_ALL_WINDOW_FEEL = 3,
};

// A resizing mode says, for each edge of a view (top, left, bottom, right,
// one nibble each, top highest), which edge of its parent it keeps its
// distance to when the parent is resized.
enum : uint32 {
    _VAR_NONE_ = 0,
    _VAR_TOP_ = 1,
    _VAR_LEFT_ = 2,
    _VAR_BOTTOM_ = 3,
    _VAR_RIGHT_ = 4,
};

constexpr uint32 _rule_(uint32 top, uint32 left, uint32 bottom, uint32 right)
{
    return (top << 12) | (left << 8) | (bottom << 4) | right;
}

constexpr uint32 B_FOLLOW_NONE = 0;
constexpr uint32 B_FOLLOW_LEFT = _rule_(0, _VAR_LEFT_, 0, _VAR_LEFT_);
constexpr uint32 B_FOLLOW_RIGHT = _rule_(0, _VAR_RIGHT_, 0, _VAR_RIGHT_);
constexpr uint32 B_FOLLOW_LEFT_RIGHT = _rule_(0, _VAR_LEFT_, 0, _VAR_RIGHT_);
constexpr uint32 B_FOLLOW_TOP = _rule_(_VAR_TOP_, 0, _VAR_TOP_, 0);
constexpr uint32 B_FOLLOW_BOTTOM = _rule_(_VAR_BOTTOM_, 0, _VAR_BOTTOM_, 0);
constexpr uint32 B_FOLLOW_TOP_BOTTOM = _rule_(_VAR_TOP_, 0, _VAR_BOTTOM_, 0);
constexpr uint32 B_FOLLOW_ALL = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM;

static_assert(B_FOLLOW_LEFT == 0x0202 && B_FOLLOW_TOP == 0x1010);

constexpr uint32 B_WILL_DRAW = 0x20000000;
constexpr uint32 B_NAVIGABLE = 0x02000000;
