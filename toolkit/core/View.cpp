/*
 * Keeps the tree of views: parents own their children, and each view knows its window. Attaching,
 * detaching and deleting views keep the window's focus pointer in step, and a resize travels down
 * the tree by each child's resizing mode.
 */
#include "View.h"

#include <algorithm>

#include "Window.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fFrame(frame), fName(name ? name : ""), fResizingMode(resizingMode), fFlags(flags)
{
}

BView::~BView()
{
    for (BView* child : fChildren) {
        child->fParent = nullptr;
        delete child;
    }
    if (fWindow)
        fWindow->ViewRemoved(this);
}

void BView::AddChild(BView* child, BView* before)
{
    if (!child || child->fParent)
        return;
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    // Without a sibling to go before, or with one that is not a child here, the view goes last.
    fChildren.insert(before ? at : fChildren.end(), child);
    child->fParent = this;
    child->AttachTo(fWindow);
}

bool BView::RemoveChild(BView* child)
{
    auto at = std::find(fChildren.begin(), fChildren.end(), child);
    if (at == fChildren.end())
        return false;
    // The view is only unlinked, not deleted; the caller owns it from here.
    fChildren.erase(at);
    child->fParent = nullptr;
    if (fWindow)
        child->AttachTo(nullptr);
    return true;
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= CountChildren())
        return nullptr;
    return fChildren[static_cast<size_t>(index)];
}

void BView::AttachTo(BWindow* window)
{
    // The old window must drop its focus on this view before the pointer to that window is lost.
    if (fWindow && fWindow != window)
        fWindow->ViewRemoved(this);
    fWindow = window;
    // A focus asked for before there was a window is granted now.
    if (fWindow && fWantsFocus)
        fWindow->SetFocus(this);
    for (BView* child : fChildren)
        child->AttachTo(window);
}

void BView::ResizeBy(float dw, float dh)
{
    fFrame.right += dw;
    fFrame.bottom += dh;
    for (BView* child : fChildren)
        child->ParentResized(dw, dh);
}

void BView::ParentResized(float dw, float dh)
{
    // Each four bits name the parent's edge that one side follows; other values leave the side in
    // place. When the parent widens by 20, a child following left and right grows by 20, while one
    // with both sides on the right moves by 20.
    const uint32 top = (fResizingMode >> 12) & 0xF;
    const uint32 left = (fResizingMode >> 8) & 0xF;
    const uint32 bottom = (fResizingMode >> 4) & 0xF;
    const uint32 right = fResizingMode & 0xF;

    BRect frame = fFrame;
    if (top == _VAR_BOTTOM_)
        frame.top += dh;
    if (left == _VAR_RIGHT_)
        frame.left += dw;
    if (bottom == _VAR_BOTTOM_)
        frame.bottom += dh;
    if (right == _VAR_RIGHT_)
        frame.right += dw;

    // Child frames are relative to this view, so a mere move does not concern them.
    const float grownWidth = frame.Width() - fFrame.Width();
    const float grownHeight = frame.Height() - fFrame.Height();
    fFrame = frame;
    if (grownWidth != 0 || grownHeight != 0) {
        for (BView* child : fChildren)
            child->ParentResized(grownWidth, grownHeight);
    }
}

void BView::GetPreferredSize(float* width, float* height)
{
    *width = fFrame.Width();
    *height = fFrame.Height();
}

void BView::ResizeToPreferred()
{
    float width = 0;
    float height = 0;
    GetPreferredSize(&width, &height);
    ResizeTo(width, height);
}

void BView::MakeFocus(bool focus)
{
    fWantsFocus = focus;
    if (!fWindow)
        return;
    // Giving up the focus clears it only if this view holds it, so another view's focus survives.
    if (focus)
        fWindow->SetFocus(this);
    else if (fWindow->CurrentFocus() == this)
        fWindow->SetFocus(nullptr);
}

bool BView::IsFocus() const
{
    return fWindow ? fWindow->CurrentFocus() == this : fWantsFocus;
}
