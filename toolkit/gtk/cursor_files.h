// Where a cursor theme keeps one cursor, and what its file holds. The search
// is the one libwayland-cursor makes when it loads a whole theme, made for one
// cursor at a time: the folders in order, then the themes the first index.theme
// found says it inherits, each searched the same way. No display is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wexel::gtk {

// The folders that hold cursor themes, in the order they are searched:
// XCURSOR_PATH's when it is set; else the data folder under the home
// (XDG_DATA_HOME), ~/.icons, the system's and the older places. A folder that
// starts with ~ is under HOME, and left out without one.
std::vector<std::string> CursorThemeFolders();

// The files that may hold the cursor called name in theme, in the order
// they are to be tried: each folder's copy of the theme, then each inherited
// theme in the same way. Only files that exist are listed.
std::vector<std::string> CursorFiles(const std::vector<std::string>& folders, const std::string& theme,
                                     const std::string& name);

// One image of a cursor, in premultiplied ARGB, row after row.
struct CursorFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t hotspotX = 0;
    uint32_t hotspotY = 0;
    // How long it shows in an animation, in milliseconds.
    uint32_t delay = 0;
    std::vector<uint32_t> pixels;
};

// The images of an Xcursor file at the nominal size nearest to size (the
// first such size on a tie), in the file's order; none when the file cannot
// be read or any of those images is damaged.
std::vector<CursorFrame> ReadCursorFrames(const std::string& file, int size);

}  // namespace wexel::gtk
