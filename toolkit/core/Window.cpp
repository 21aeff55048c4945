/*
 * Holds the top view and the focus, and passes resizes down to the tree.
 */
#include "Window.h"

BWindow::BWindow(BRect frame, const char* title, window_feel feel)
    : fFrame(frame), fTitle(title ? title : ""), fFeel(feel),
      fTopView(std::make_unique<BView>(Bounds(), "_top_", B_FOLLOW_ALL, 0))
{
    fTopView->AttachTo(this);
}

BWindow::~BWindow()
{
    // Dying views call ViewRemoved, so the tree goes while fFocus still exists.
    fTopView.reset();
}

void BWindow::ResizeBy(float dw, float dh)
{
    fFrame.right += dw;
    fFrame.bottom += dh;
    fTopView->ResizeBy(dw, dh);
}

void BWindow::ViewRemoved(BView* view)
{
    if (fFocus == view)
        fFocus = nullptr;
}

void BWindow::Quit()
{
    delete this;
}
