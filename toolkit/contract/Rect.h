// Rectangles in view coordinates: left, top, right and bottom edges.
#pragma once

// Holds sizes and rectangles as plain values; a rectangle stores its four edges, so its size is
// derived and a move has to shift opposite edges together.
struct BSize {
    float width = 0;
    float height = 0;
};

class BRect {
public:
    float left = 0;
    float top = 0;
    // With right and bottom at -1, a default rectangle has width -1 and fails IsValid until it is
    // given a frame.
    float right = -1;
    float bottom = -1;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    // Equal edges pass, so a rectangle of zero width or height is still valid.
    constexpr bool IsValid() const { return left <= right && top <= bottom; }

    void OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetTo(float x, float y) { OffsetBy(x - left, y - top); }
    constexpr BRect OffsetByCopy(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }

    constexpr bool Contains(const BRect& r) const
    {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    constexpr bool operator==(const BRect&) const = default;
};
