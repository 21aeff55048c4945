/*
 * Hands its frame, name, resizing mode and flags to BView.
 */
#include "TextView.h"

BTextView::BTextView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
{
}
