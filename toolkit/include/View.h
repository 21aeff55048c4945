// Views: rectangles in a tree. A view's frame is in its parent's
// coordinates, its bounds in its own; a parent owns its children.
#pragma once

#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Rect.h"

class BWindow;

class BView {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    BView(const BView&) = delete;
    BView& operator=(const BView&) = delete;
    virtual ~BView();

    // --- the tree ---
    // Appends child last (before = null) or in front of before, and takes ownership.
    void AddChild(BView* child, BView* before = nullptr);
    // Gives ownership back to the caller.
    bool RemoveChild(BView* child);
    BView* Parent() const { return fParent; }
    BWindow* Window() const { return fWindow; }
    int32 CountChildren() const { return static_cast<int32>(fChildren.size()); }
    BView* ChildAt(int32 index) const;

    // --- geometry ---
    BRect Frame() const { return fFrame; }
    BRect Bounds() const { return {0, 0, fFrame.Width(), fFrame.Height()}; }
    void MoveBy(float dx, float dy) { fFrame.OffsetBy(dx, dy); }
    void MoveTo(float x, float y) { fFrame.OffsetTo(x, y); }
    void ResizeBy(float dw, float dh);
    void ResizeTo(float width, float height) { ResizeBy(width - fFrame.Width(), height - fFrame.Height()); }
    virtual void GetPreferredSize(float* width, float* height);
    virtual void ResizeToPreferred();

    // --- focus ---
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;

    const char* Name() const { return fName.c_str(); }
    uint32 ResizingMode() const { return fResizingMode; }
    uint32 Flags() const { return fFlags; }

private:
    friend class BWindow;
    void AttachTo(BWindow* window);
    void ParentResized(float dw, float dh);

    BRect fFrame;
    std::string fName;
    uint32 fResizingMode;
    uint32 fFlags;
    BView* fParent = nullptr;
    BWindow* fWindow = nullptr;
    bool fWantsFocus = false;
    std::vector<BView*> fChildren;
};
