#include "cell_layout.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "text/display_width.h"

using namespace wexel::tty;

namespace {

// Widths come from the C library, which needs a UTF-8 character type.
const bool kLocaleSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

Content alert(const std::string& message, const std::vector<std::string>& labels, bool field = false)
{
    Content c;
    c.title = "wexel";
    c.type = B_WARNING_ALERT;
    c.message = message;
    c.rawLabels = c.labels = labels;
    c.defaultButton = static_cast<int>(labels.size()) - 1;
    if (field)
        c.field.emplace("text");
    return c;
}

bool onScreen(const Layout& l, size_t button, int rows, int columns)
{
    return l.buttonRow[button] >= 0 && l.buttonRow[button] < rows && l.buttonX[button] >= 0 &&
        l.buttonX[button] + l.buttonWidth[button] <= columns;
}

struct Size {
    int rows, columns;
};

// On every size, whatever has the focus, the default and the focused
// buttons are on the screen, and no two shown buttons share a cell.
TEST(CellLayout, DefaultAndFocusedButtonsStayInView)
{
    ASSERT_TRUE(kLocaleSet);
    const Content contents[] = {
        alert("Disk almost full", {"Ignore", "Clean"}),
        alert("Save the changes to this document before closing?", {"Discard", "Cancel", "Save"}),
        alert("Name?", {"No", "Yes"}, true),
    };
    const Size sizes[] = {{24, 80}, {6, 20}, {3, 10}, {4, 12}, {5, 30}, {2, 10}, {8, 15}, {1, 80}};
    for (const Content& c : contents) {
        const int count = static_cast<int>(c.labels.size());
        for (const Size& size : sizes) {
            // One row cannot hold the field and a button.
            if (c.field && size.rows < 2)
                continue;
            for (int focus = c.field ? wexel::kFieldFocus : 0; focus < count; focus++) {
                const Layout l = LayOut(c, size.rows, size.columns, focus);
                const std::string where = c.labels[0] + " at " + std::to_string(size.columns) + "x" +
                    std::to_string(size.rows) + ", focus " + std::to_string(focus);
                EXPECT_TRUE(onScreen(l, static_cast<size_t>(c.defaultButton), size.rows, size.columns)) << where;
                if (focus >= 0) {
                    EXPECT_TRUE(onScreen(l, static_cast<size_t>(focus), size.rows, size.columns)) << where;
                }
                for (size_t a = 0; a < l.buttonRow.size(); a++) {
                    for (size_t b = a + 1; b < l.buttonRow.size(); b++) {
                        const bool shown = l.buttonRow[a] != kHiddenRow && l.buttonRow[b] != kHiddenRow;
                        const bool apart =
                            l.buttonRow[a] != l.buttonRow[b] || l.buttonX[a] + l.buttonWidth[a] <= l.buttonX[b];
                        EXPECT_TRUE(!shown || apart) << where;
                    }
                }
            }
        }
    }
}

TEST(CellLayout, ButtonsStackBeforeTheirLabelsAreCut)
{
    ASSERT_TRUE(kLocaleSet);
    const Content c = alert("Disk almost full", {"Ignore", "Clean"});
    const Layout row = LayOut(c, 24, 80, 1);
    EXPECT_EQ(row.buttonRow[0], row.buttonRow[1]);

    const Layout stacked = LayOut(c, 6, 20, 1);
    EXPECT_EQ(stacked.buttonLabels, c.labels);
    EXPECT_EQ(stacked.buttonRow[0] + 1, stacked.buttonRow[1]);
    EXPECT_TRUE(stacked.framed);

    // Ten columns are too few for "<< Clean >>" even on a row of its own.
    const Layout tiny = LayOut(c, 3, 10, 1);
    EXPECT_EQ(tiny.buttonLabels[0], "Ignore");
    EXPECT_EQ(tiny.buttonLabels[1], "Clean");
    EXPECT_FALSE(tiny.framed);
    EXPECT_EQ(tiny.textRows, 1);
}

// A button too wide for its row closes its brackets up to its label; its
// label is cut, in the spaced brackets, only when that is too wide still.
TEST(CellLayout, ALabelIsCutOnlyWhenNoFormOfItsBracketsLeavesItWhole)
{
    ASSERT_TRUE(kLocaleSet);
    const Content c = alert("Disk almost full", {"Ignore", "Clean"});
    const struct {
        int columns;
        std::vector<std::string> drawn;
    } cases[] = {
        {80, {"< Ignore >", "<< Clean >>"}}, {11, {"< Ignore >", "<< Clean >>"}},
        {10, {"< Ignore >", "<<Clean>>"}},   {9, {"<Ignore>", "<<Clean>>"}},
        {8, {"<Ignore>", "<< C\u2026 >>"}},  {7, {"< Ig\u2026 >", "<< C\u2026 >>"}},
    };
    for (const auto& size : cases) {
        const Layout l = LayOut(c, 3, size.columns, 1);
        EXPECT_EQ(l.buttonTexts, size.drawn) << size.columns << " columns";
        for (size_t i = 0; i < l.buttonTexts.size(); i++)
            EXPECT_EQ(static_cast<int>(wexel::text::DisplayWidth(l.buttonTexts[i])), l.buttonWidth[i]);
    }
}

}  // namespace
