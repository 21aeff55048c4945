/*
 * Finds the files that may hold one cursor and decodes the images in such a file. The folder list
 * made from the environment is passed by the caller to the theme search, and the paths that come
 * back are read one at a time until one yields frames. Within a search, the set of visited themes
 * and the growing file list are handed down the recursion by reference; nothing is kept between
 * calls. Missing or damaged input shows as an empty result, so the caller can move on to the next
 * file.
 */
#include "cursor_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "unique_fd.h"

namespace wexel::gtk {
namespace {

// Where themes are looked for after the home's data folder, as libwayland-cursor does.
const char* const kUsualFolders[] = {"~/.icons", "/usr/share/icons", "/usr/share/pixmaps", "~/.cursors",
                                     "/usr/share/cursors/xorg-x11"};
const char* const kDataHomeFallback = "~/.local/share";
const char* const kIconsUnderData = "/icons";
// An array rather than a pointer, so that sizeof less the closing null gives its length, 8.
constexpr char kInheritsKey[] = "Inherits";

// The Xcursor format: little-endian 32-bit words.
constexpr uint32_t kFileMagic = 0x72756358;  // "Xcur"
// These counts are in words; in bytes the three headers are 16, 12 and 36.
constexpr uint32_t kFileHeaderWords = 4;
constexpr uint32_t kTocEntryWords = 3;
constexpr uint32_t kImageType = 0xfffd0002;
constexpr uint32_t kImageHeaderWords = 9;
// Beyond these the file is taken as damaged.
constexpr uint32_t kMaxTocEntries = 0x10000;
constexpr uint32_t kMaxImageSide = 0x7fff;

// stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
bool isFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A folder of the search with ~ put for the home; none when there is no home to put.
std::optional<std::string> expandHome(const std::string& folder)
{
    if (folder.empty() || folder[0] != '~')
        return folder;
    const char* home = getenv("HOME");
    if (!home)
        return std::nullopt;
    // With HOME=/home/u, "~/.icons" becomes "/home/u/.icons"; "~x" becomes "/home/u/x", not the
    // home of a user x.
    std::string rest = folder.substr(1);
    if (!rest.empty() && rest[0] != '/')
        rest.insert(0, "/");
    return home + rest;
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> splitOn(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool isListBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == ',';
}

// The themes an index.theme's first "Inherits =" line names; none when the
// file or the line is missing (an empty line names no theme, but is there).
std::optional<std::vector<std::string>> inheritedThemes(const std::string& indexFile)
{
    std::ifstream in(indexFile);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, sizeof kInheritsKey - 1, kInheritsKey) != 0)
            continue;
        // The key must be followed by '=', with only spaces between; a line such as
        // "InheritsMore=x" passes the prefix test and is turned away here.
        auto at = line.find_first_not_of(' ', sizeof kInheritsKey - 1);
        if (at == std::string::npos || line[at] != '=')
            continue;
        std::vector<std::string> themes;
        std::string theme;
        for (const char c : line.substr(at + 1)) {
            if (!isListBreak(c)) {
                theme += c;
            } else if (!theme.empty()) {
                themes.push_back(theme);
                theme.clear();
            }
        }
        // The last name has no break after it to push it.
        if (!theme.empty())
            themes.push_back(theme);
        return themes;
    }
    return std::nullopt;
}

// Goes depth first: a theme's own files from all folders, then each parent with its ancestors. If
// A inherits B and C, and B inherits D, the order is A, B, D, C.
void collectFiles(const std::vector<std::string>& folders, const std::string& theme, const std::string& name,
                  std::set<std::string>& seen, std::vector<std::string>& files)
{
    // A theme names no more than its name up to a colon, which separates folders.
    const std::string own = theme.substr(0, theme.find(':'));
    // Marked before its parents are visited, so themes that inherit each other end the recursion,
    // and one reached twice is listed once.
    if (own.empty() || !seen.insert(own).second)
        return;
    std::optional<std::vector<std::string>> inherits;
    for (const std::string& folder : folders) {
        const std::string themeFolder = folder + "/" + own;
        if (isFile(themeFolder + "/cursors/" + name))
            files.push_back(themeFolder + "/cursors/" + name);
        // Tests whether a list was found, not whether it has names: an empty Inherits line also
        // stops later folders from supplying parents.
        if (!inherits)
            inherits = inheritedThemes(themeFolder + "/index.theme");
    }
    for (const std::string& parent : inherits.value_or(std::vector<std::string>{}))
        collectFiles(folders, parent, name, seen, files);
}

// Reads at an absolute offset, leaving the descriptor's position alone. A short read is a failure,
// though some words may already be overwritten.
bool readWords(int fd, off_t offset, uint32_t* words, size_t count)
{
    const auto bytes = static_cast<ssize_t>(count * sizeof *words);
    if (pread(fd, words, bytes, offset) != bytes)
        return false;
    for (size_t i = 0; i < count; i++) {
        const auto* b = reinterpret_cast<const unsigned char*>(&words[i]);
        // Gives the same value on any host: bytes 58 63 75 72 in hex become 0x72756358. The right
        // side is complete before the word it reads from is overwritten.
        words[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    return true;
}

struct TocEntry {
    uint32_t type;
    // For an image, the nominal size that the choice is made by, not its width or height.
    uint32_t size;
    // Counted in bytes from the start of the file.
    uint32_t position;
};

// An image's size is checked against the file's before its pixels are
// read, so that a damaged header cannot ask for gigabytes.
std::optional<CursorFrame> readFrame(int fd, off_t fileBytes, const TocEntry& entry)
{
    uint32_t head[kImageHeaderWords];
    if (!readWords(fd, entry.position, head, kImageHeaderWords))
        return std::nullopt;
    const uint32_t headerBytes = head[0], type = head[1], size = head[2];
    CursorFrame frame;
    frame.width = head[4];
    frame.height = head[5];
    frame.hotspotX = head[6];
    frame.hotspotY = head[7];
    frame.delay = head[8];
    // The image must repeat the type and size of its table entry. A header longer than 36 bytes is
    // accepted, and the pixels are then read from after its stated end.
    if (headerBytes < kImageHeaderWords * sizeof(uint32_t) || type != entry.type || size != entry.size ||
        frame.width == 0 || frame.height == 0 || frame.width > kMaxImageSide || frame.height > kMaxImageSide ||
        frame.hotspotX > frame.width || frame.hotspotY > frame.height)
        return std::nullopt;
    // Widened before multiplying: the largest image takes 32767 * 32767 * 4 = 4294705156 bytes, so
    // adding position and header in 32 bits could wrap and pass the check.
    const off_t pixelBytes = off_t{frame.width} * frame.height * off_t{sizeof(uint32_t)};
    if (off_t{entry.position} + headerBytes + pixelBytes > fileBytes)
        return std::nullopt;
    frame.pixels.resize(size_t{frame.width} * frame.height);
    if (!readWords(fd, off_t{entry.position} + headerBytes, frame.pixels.data(), frame.pixels.size()))
        return std::nullopt;
    return frame;
}

}  // namespace

std::vector<std::string> CursorThemeFolders()
{
    std::vector<std::string> wanted;
    if (const char* path = getenv("XCURSOR_PATH")) {
        wanted = splitOn(path, ':');
    } else {
        // Only an absolute path is taken; otherwise the folder is "~/.local/share/icons", whose ~
        // is expanded below with the others.
        const char* dataHome = getenv("XDG_DATA_HOME");
        wanted.push_back(std::string(dataHome && dataHome[0] == '/' ? dataHome : kDataHomeFallback) + kIconsUnderData);
        wanted.insert(wanted.end(), std::begin(kUsualFolders), std::end(kUsualFolders));
    }
    std::vector<std::string> folders;
    for (const std::string& folder : wanted) {
        if (auto expanded = expandHome(folder))
            folders.push_back(*expanded);
    }
    return folders;
}

std::vector<std::string> CursorFiles(const std::vector<std::string>& folders, const std::string& theme,
                                     const std::string& name)
{
    std::vector<std::string> files;
    std::set<std::string> seen;
    // A name with a slash would reach out of the theme's folder.
    if (!name.empty() && name.find('/') == std::string::npos)
        collectFiles(folders, theme, name, seen, files);
    return files;
}

std::vector<CursorFrame> ReadCursorFrames(const std::string& file, int size)
{
    const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    uint32_t head[kFileHeaderWords];
    struct stat info {};
    // The order matters: head is looked at only once readWords has filled it. The entry count is
    // capped before it sizes the table, which so takes at most 65536 * 12 = 786432 bytes.
    if (!fd.Valid() || fstat(fd.Get(), &info) != 0 || !readWords(fd.Get(), 0, head, kFileHeaderWords) ||
        head[0] != kFileMagic || head[1] < kFileHeaderWords * sizeof(uint32_t) || head[3] > kMaxTocEntries)
        return {};
    std::vector<uint32_t> words(size_t{head[3]} * kTocEntryWords);
    // The header's stated length is also where the table starts.
    if (!readWords(fd.Get(), head[1], words.data(), words.size()))
        return {};
    std::vector<TocEntry> images;
    for (size_t i = 0; i < words.size(); i += kTocEntryWords) {
        if (words[i] == kImageType)
            images.push_back({words[i], words[i + 1], words[i + 2]});
    }
    if (images.empty())
        return {};
    // Signed, since 24 - 32 in unsigned words would wrap to a huge distance instead of 8.
    const auto distance = [size](uint32_t nominal) { return std::abs(static_cast<long>(nominal) - size); };
    uint32_t best = images.front().size;
    for (const TocEntry& entry : images) {
        // Strictly less, so a tie keeps the earlier size: for 36, with 24 listed before 48, 24
        // stays.
        if (distance(entry.size) < distance(best))
            best = entry.size;
    }
    std::vector<CursorFrame> frames;
    for (const TocEntry& entry : images) {
        if (entry.size != best)
            continue;
        auto frame = readFrame(fd.Get(), info.st_size, entry);
        // One bad frame drops them all, so an animation is never returned with gaps.
        if (!frame)
            return {};
        frames.push_back(std::move(*frame));
    }
    return frames;
}

}  // namespace wexel::gtk
