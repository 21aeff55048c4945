// How the alert's buttons share a width too narrow for all of them.
#pragma once

#include <vector>

#include "SupportDefs.h"

namespace wexel {

// Widths that together are wider than room are narrowed, each to a fair
// share of it (narrow ones keep their width and leave the rest to the
// others), but never below minimum, so that every button stays in view.
template <typename Number>
void FairShare(Number* widths, int32 count, Number room, Number minimum = 0)
{
    Number total = 0;
    for (int32 i = 0; i < count; i++)
        total += widths[i];
    if (total <= room || count <= 0)
        return;
    std::vector<bool> fitted(static_cast<size_t>(count));
    Number left = room > 0 ? room : 0;
    for (int32 k = 0; k < count; k++) {
        int32 narrowest = -1;
        for (int32 i = 0; i < count; i++) {
            if (!fitted[static_cast<size_t>(i)] && (narrowest < 0 || widths[i] < widths[narrowest]))
                narrowest = i;
        }
        fitted[static_cast<size_t>(narrowest)] = true;
        const Number share = left / static_cast<Number>(count - k);
        Number& width = widths[narrowest];
        width = width < share ? width : share;
        width = width > minimum ? width : minimum;
        left -= width;
    }
}

}  // namespace wexel
