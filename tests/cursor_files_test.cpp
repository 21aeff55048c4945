// Which file the window module takes a cursor from, and what it reads from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cursor_files.h"

namespace fs = std::filesystem;
using wexel::gtk::CursorFiles;
using wexel::gtk::CursorFrame;
using wexel::gtk::CursorThemeFolders;
using wexel::gtk::ReadCursorFrames;

namespace {

// A chunk's type word stands both in the table of contents and at the head of the chunk, and the
// two must agree. Only image chunks become frames, so the comment type serves to check that other
// chunks are passed over.
constexpr uint32_t kImageType = 0xfffd0002;
constexpr uint32_t kCommentType = 0xfffe0001;

// Owns one temporary directory for the length of a test. Paths handed out by Write and Path are
// plain strings, good only while the object lives, since its destructor removes the whole tree.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of its
        // own.
        std::string pattern = (fs::temp_directory_path() / "wexel-cursors-XXXXXX").string();
        fRoot = mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(fRoot); }
    std::string Write(const std::string& relative, const std::string& content = "") const
    {
        const fs::path path = fRoot / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the content is flushed and the file closed before the path
        // is returned. Writing the same name again replaces the old content.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string Path(const std::string& relative) const { return (fRoot / relative).string(); }

private:
    fs::path fRoot;
};

// Sets or unsets an environment variable for as long as it lives.
class EnvSet {
public:
    EnvSet(const char* name, const char* value) : fName(name)
    {
        // The old value is copied, because the pointer getenv gives may not survive the setenv or
        // unsetenv below.
        if (const char* old = getenv(name))
            fOld = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty old value is set again as empty; only a variable that was absent before is unset.
    ~EnvSet() { fOld ? setenv(fName, fOld->c_str(), 1) : unsetenv(fName); }

private:
    const char* fName;
    std::optional<std::string> fOld;
};

TEST(CursorFiles, FollowTheFoldersThenTheInheritedThemes)
{
    const Scratch tree;
    for (const char* file : {"one/Mine/cursors/default", "two/Mine/cursors/default", "two/Mine/cursors/text",
                             "one/Parent/cursors/pointer", "two/Other/cursors/pointer", "two/Other/cursors/help",
                             "one/Grand/cursors/help", "one/Unread/cursors/wait", "one/Mine/cursors/sub/x"})
        tree.Write(file);
    // The first index.theme found is the one read; names may be split by commas, semicolons and spaces.
    tree.Write("one/Mine/index.theme", "[Icon Theme]\nInherits = Parent, Other\n");
    // Were this second index read, Mine would inherit Unread and the "wait" case below would find
    // a file.
    tree.Write("two/Mine/index.theme", "[Icon Theme]\nInherits=Unread\n");
    tree.Write("one/Parent/index.theme", "Inherits=Grand\n");
    // Loop and Round inherit each other, and Round also itself, so the "Loop" case passes only if
    // the search ends on a cycle.
    tree.Write("one/Loop/index.theme", "Inherits=Round\n");
    tree.Write("one/Round/index.theme", "Inherits=Loop;Round\n");
    const std::vector<std::string> folders = {tree.Path("one"), tree.Path("two")};

    // Paths are listed in search order. A theme's own files end the search before its parents are
    // tried; "sub" is a directory, not a cursor, and a name with slashes must not climb out of the
    // theme's folder. Inheritance runs one way: Parent does not find Mine's "default".
    const struct {
        const char* theme;
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"Mine", "default", {"one/Mine/cursors/default", "two/Mine/cursors/default"}},
        {"Mine", "text", {"two/Mine/cursors/text"}},
        {"Mine", "pointer", {"one/Parent/cursors/pointer", "two/Other/cursors/pointer"}},
        // An inherited theme's own parents come before the next inherited theme.
        {"Mine", "help", {"one/Grand/cursors/help", "two/Other/cursors/help"}},
        {"Mine", "wait", {}},
        {"Mine", "sub", {}},
        {"Mine", "../Parent/cursors/pointer", {}},
        {"Loop", "default", {}},
        {"Absent", "default", {}},
        {"Parent", "default", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& file : c.files)
            expected.push_back(tree.Path(file));
        EXPECT_EQ(CursorFiles(folders, c.theme, c.name), expected) << c.theme << " " << c.name;
    }
}

TEST(CursorFiles, FoldersComeFromTheEnvironment)
{
    const std::vector<std::string> usual = {"/home/me/.icons", "/usr/share/icons", "/usr/share/pixmaps",
                                            "/home/me/.cursors", "/usr/share/cursors/xorg-x11"};
    // XCURSOR_PATH replaces the usual folders altogether. Its empty items stay as empty strings,
    // and items starting with a tilde are dropped when HOME is unset. A relative XDG_DATA_HOME
    // counts as unset.
    const struct {
        const char* cursorPath;
        const char* dataHome;
        const char* home;
        std::vector<std::string> first;
    } cases[] = {
        {"/a:~/b::~", nullptr, "/home/me", {"/a", "/home/me/b", "", "/home/me"}},
        {"~/b:/a", nullptr, nullptr, {"/a"}},
        {nullptr, "/data", "/home/me", {"/data/icons"}},
        {nullptr, "relative", "/home/me", {"/home/me/.local/share/icons"}},
        {nullptr, nullptr, "/home/me", {"/home/me/.local/share/icons"}},
    };
    for (const auto& c : cases) {
        // These live for one round of the loop, so each case starts from the original environment.
        const EnvSet path("XCURSOR_PATH", c.cursorPath), data("XDG_DATA_HOME", c.dataHome), home("HOME", c.home);
        std::vector<std::string> expected = c.first;
        if (!c.cursorPath)
            expected.insert(expected.end(), usual.begin(), usual.end());
        EXPECT_EQ(CursorThemeFolders(), expected)
            << (c.cursorPath ? c.cursorPath : "") << " " << (c.dataHome ? c.dataHome : "");
    }
}

struct Entry {
    uint32_t type;
    // The nominal size, which a request is matched against; it is independent of the width and
    // height in pixels.
    uint32_t size;
    uint32_t width;
    uint32_t height;
    uint32_t hotspotX;
    uint32_t hotspotY;
    uint32_t delay;
};

// Appends the word lowest byte first whatever the host's byte order: 16 becomes 10 00 00 00 in
// hex.
void put(std::string& bytes, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>(word >> shift & 0xff);
}

// An Xcursor file whose image pixels are numbered in file order.
std::string xcursor(const std::vector<Entry>& entries)
{
    const uint32_t headerBytes = 16, tocBytes = 12, imageHeaderBytes = 36;
    std::string bytes;
    put(bytes, 0x72756358);
    put(bytes, headerBytes);
    put(bytes, 1);
    put(bytes, static_cast<uint32_t>(entries.size()));
    // Chunks follow the table directly, in entry order. With two 2 by 2 images the first starts at
    // 16 + 2 * 12 = 40 and the second at 40 + 36 + 4 * 4 = 92.
    uint32_t position = headerBytes + tocBytes * static_cast<uint32_t>(entries.size());
    for (const Entry& e : entries) {
        put(bytes, e.type);
        put(bytes, e.size);
        put(bytes, position);
        position += imageHeaderBytes + 4 * e.width * e.height;
    }
    // Not reset between images, so a pixel's value tells which image it was read from.
    uint32_t pixel = 0;
    for (const Entry& e : entries) {
        for (uint32_t word : {imageHeaderBytes, e.type, e.size, 1u, e.width, e.height, e.hotspotX, e.hotspotY, e.delay})
            put(bytes, word);
        for (uint32_t i = 0; i < e.width * e.height; i++)
            put(bytes, pixel++);
    }
    return bytes;
}

TEST(CursorFiles, FramesOfTheNearestSize)
{
    const Scratch tree;
    const std::string file = tree.Write("cursor",
                                        xcursor({{kImageType, 24, 3, 2, 1, 1, 50},
                                                 {kImageType, 32, 4, 4, 2, 3, 0},
                                                 {kCommentType, 24, 0, 0, 0, 0, 0},
                                                 {kImageType, 24, 3, 2, 2, 0, 70}}));
    // Size 28 is 4 away from both 24 and 32, and the tie goes to the smaller; 29 is nearer 32.
    // Requests beyond either end take the nearest size there is. Both images of size 24 come back,
    // in file order.
    const struct {
        int size;
        std::vector<uint32_t> delays;
        uint32_t width;
    } cases[] = {{24, {50, 70}, 3}, {27, {50, 70}, 3}, {28, {50, 70}, 3}, {29, {0}, 4}, {96, {0}, 4}, {1, {50, 70}, 3}};
    for (const auto& c : cases) {
        const std::vector<CursorFrame> frames = ReadCursorFrames(file, c.size);
        std::vector<uint32_t> delays;
        for (const CursorFrame& frame : frames) {
            delays.push_back(frame.delay);
            EXPECT_EQ(frame.width, c.width) << c.size;
            EXPECT_EQ(frame.pixels.size(), size_t{frame.width} * frame.height) << c.size;
        }
        EXPECT_EQ(delays, c.delays) << c.size;
    }
    const std::vector<CursorFrame> second = ReadCursorFrames(file, 24);
    // Stops the test here on a wrong count, before second[1] is read.
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].hotspotX, 2u);
    // Its pixels follow the 6 of the first image and the 16 of the 32-pixel one.
    EXPECT_EQ(second[1].pixels.front(), 22u);
}

TEST(CursorFiles, DamagedFilesGiveNoFrames)
{
    const Scratch tree;
    const std::string good = xcursor({{kImageType, 24, 2, 2, 1, 1, 0}, {kImageType, 24, 2, 2, 0, 0, 0}});
    // The width and height words of a first image, in a file of one TOC entry: 0x7fff each, 4 GiB of pixels.
    const std::string bigSides("\xff\x7f\0\0\xff\x7f\0\0", 8);
    std::string wrongMagic = good;
    wrongMagic[0] = 'x';
    // With one entry the chunk starts at 16 + 12 = 28, and its width is the fifth word, at 28 + 4
    // * 4 = 44; that is where the oversized sides are written.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not an Xcursor file", wrongMagic},
        {"cut short in its last image", good.substr(0, good.size() - 1)},
        {"a hot spot outside the image", xcursor({{kImageType, 24, 2, 2, 3, 0, 0}})},
        {"an image of no width", xcursor({{kImageType, 24, 0, 2, 0, 0, 0}})},
        {"an image larger than the file", xcursor({{kImageType, 24, 2, 2, 0, 0, 0}}).replace(44, 8, bigSides)},
        {"no image at all", xcursor({{kCommentType, 24, 0, 0, 0, 0, 0}})},
    };
    // The undamaged file must read, or the empty results below would prove nothing.
    EXPECT_EQ(ReadCursorFrames(tree.Write("good", good), 24).size(), 2u);
    for (const auto& c : cases)
        EXPECT_TRUE(ReadCursorFrames(tree.Write("damaged", c.bytes), 24).empty()) << c.what;
    EXPECT_TRUE(ReadCursorFrames(tree.Path("absent"), 24).empty());
}

}  // namespace
