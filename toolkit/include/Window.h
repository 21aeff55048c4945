// Windows: a title, a feel and a tree of views under one top view.
#pragma once

#include <memory>
#include <string>

#include "View.h"

class BWindow {
public:
    BWindow(BRect frame, const char* title, window_feel feel);
    BWindow(const BWindow&) = delete;
    BWindow& operator=(const BWindow&) = delete;
    // Destroys every view of the window.
    virtual ~BWindow();

    void AddChild(BView* child, BView* before = nullptr) { fTopView->AddChild(child, before); }
    BView* ChildAt(int32 index) const { return fTopView->ChildAt(index); }
    BView* TopView() const { return fTopView.get(); }

    const char* Title() const { return fTitle.c_str(); }
    void SetTitle(const char* title) { fTitle = title ? title : ""; }
    window_feel Feel() const { return fFeel; }
    void SetFeel(window_feel feel) { fFeel = feel; }

    BRect Frame() const { return fFrame; }
    BRect Bounds() const { return {0, 0, fFrame.Width(), fFrame.Height()}; }
    // Resizes the window; its views follow their resizing modes.
    void ResizeBy(float dw, float dh);
    void ResizeTo(float width, float height) { ResizeBy(width - fFrame.Width(), height - fFrame.Height()); }
    void MoveTo(float x, float y) { fFrame.OffsetTo(x, y); }

    BView* CurrentFocus() const { return fFocus; }

    // Closes the window and destroys it.
    virtual void Quit();

private:
    friend class BView;
    void SetFocus(BView* view) { fFocus = view; }
    void ViewRemoved(BView* view);

    BRect fFrame;
    std::string fTitle;
    window_feel fFeel;
    BView* fFocus = nullptr;
    std::unique_ptr<BView> fTopView;
};
