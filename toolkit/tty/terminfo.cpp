/*
 * Turns a compiled terminfo entry into flags, numbers and strings that callers look up by index
 * or, for user-defined ones, by name. Find tries each directory from SearchPath, reads a candidate
 * file and hands its bytes to Parse, which walks them once with a Reader. Sections have no
 * markers, so each must be read in file order for the next to start at the right place. Strings
 * are kept as offsets into the file's bytes, checked while parsing so that the lookups need no
 * bounds checks of their own.
 */
#include "terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "unique_fd.h"

namespace wexel::tty {

namespace {

constexpr int kLegacyMagic = 0432;  // numbers of 16 bits
constexpr int kWideMagic = 01036;   // numbers of 32 bits
constexpr size_t kExtendedShorts = 5;
constexpr size_t kShort = 2;
constexpr size_t kWide = 4;
constexpr int kByteBits = 8;
constexpr unsigned kByteMask = 0xff;
// ncurses reads no more of an entry than this.
constexpr size_t kMaxEntrySize = 32768;
constexpr size_t kReadChunk = 4096;

const char* const kSystemDir = "/usr/share/terminfo";
const char* const kConfiguredDirs[] = {"/etc/terminfo", "/lib/terminfo", kSystemDir};

// Reads the sections of the file in order, each within its end.
class Reader {
public:
    explicit Reader(std::string_view file) : fFile(file) {}

    size_t Position() const { return fAt; }
    bool Skip(size_t bytes)
    {
        // Written as a subtraction so that a huge count cannot overflow; fAt never passes the end,
        // so the difference cannot wrap.
        if (bytes > fFile.size() - fAt)
            return false;
        fAt += bytes;
        return true;
    }
    // Sections start at an even offset.
    bool Align() { return fAt % kShort == 0 || Skip(1); }
    // A little-endian signed integer of width bytes, or nothing past the end.
    std::optional<int> Integer(size_t width)
    {
        if (width > fFile.size() - fAt)
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; i++)
            value |= (static_cast<uint32_t>(static_cast<unsigned char>(fFile[fAt + i])) & kByteMask) << (kByteBits * i);
        fAt += width;
        // The 16-bit cast carries the sign over: bytes ff ff give -1, not 65535, and absent values
        // depend on that.
        if (width == kShort)
            return static_cast<int16_t>(value);
        return static_cast<int32_t>(value);
    }
    std::optional<int> Count()
    {
        const std::optional<int> n = Integer(kShort);
        // Callers cast counts to size_t, where a negative one would become enormous.
        if (!n || *n < 0)
            return std::nullopt;
        return n;
    }
    // count integers of width bytes each; false past the end.
    bool Integers(int count, size_t width, std::vector<int>& out)
    {
        for (int i = 0; i < count; i++) {
            const std::optional<int> n = Integer(width);
            if (!n)
                return false;
            out.push_back(*n);
        }
        return true;
    }
    // count flags of a byte each, then the padding to an even offset.
    bool Flags(int count, std::vector<bool>& out)
    {
        for (int i = 0; i < count; i++) {
            const size_t at = fAt;
            if (!Skip(1))
                return false;
            // Only a byte of exactly 1 sets the flag; any other value reads as false.
            out.push_back(fFile[at] == 1);
        }
        return Align();
    }

private:
    std::string_view fFile;
    // Moved only after a check against the file's size, so it is at most that size.
    size_t fAt = 0;
};

// The absolute offset of the string at offset within a table of size bytes
// at base, when it ends inside the table; -1 for an absent or cancelled one,
// and nothing for one that points outside.
std::optional<int> stringAt(std::string_view file, size_t base, size_t size, int offset)
{
    if (offset < 0)
        return -1;
    // The terminating NUL must lie inside the table, because text() and strlen() later run to it
    // unbounded. With base 100, size 10 and offset 4, a NUL is needed somewhere in 104 to 109, and
    // the result is 104.
    if (static_cast<size_t>(offset) >= size || memchr(file.data() + base + offset, '\0', size - offset) == nullptr)
        return std::nullopt;
    return static_cast<int>(base + static_cast<size_t>(offset));
}

// The user-defined capabilities after the standard tables; false when they
// do not hold together, and then none are taken.
bool readExtended(Reader& in, std::string_view file, size_t numberWidth, std::vector<bool>& flagValues,
                  std::vector<int>& numberValues, std::vector<int>& names, std::vector<int>& texts)
{
    // The fourth count, of the table's items, follows from the other three.
    const std::optional<int> flags = in.Count(), numbers = in.Count(), strings = in.Count(), items = in.Count(),
                             size = in.Count();
    if (!flags || !numbers || !strings || !items || !size)
        return false;
    // Holds the string values' offsets first, then one name offset for each flag, number and
    // string, in that order.
    std::vector<int> offsets;
    const int nameCount = *flags + *numbers + *strings;
    if (!in.Flags(*flags, flagValues) || !in.Integers(*numbers, numberWidth, numberValues) ||
        !in.Integers(*strings + nameCount, kShort, offsets))
        return false;
    const size_t base = in.Position();
    if (!in.Skip(static_cast<size_t>(*size)))
        return false;
    // The names follow the last of the values in the table.
    size_t namesBase = 0;
    for (int i = 0; i < *strings; i++) {
        const std::optional<int> at = stringAt(file, base, static_cast<size_t>(*size), offsets[static_cast<size_t>(i)]);
        if (!at)
            return false;
        // An absent value is kept as -1, so that texts stays in step with the names.
        texts.push_back(*at);
        // Ends up just past the furthest value's NUL. Values "ab" at 0 and "c" at 3 end at 3 and
        // 5, so names start at 5 and a name offset of 0 means table offset 5. As stringAt found
        // each NUL inside the table, this never exceeds the table's size.
        if (*at >= 0)
            namesBase = std::max(namesBase, static_cast<size_t>(*at) + strlen(file.data() + *at) + 1 - base);
    }
    for (int i = 0; i < nameCount; i++) {
        const int offset = offsets[static_cast<size_t>(*strings + i)];
        const std::optional<int> at = offset < 0
            ? std::nullopt
            : stringAt(file, base + namesBase, static_cast<size_t>(*size) - namesBase, offset);
        // A capability without a name could not be looked up, and extended() dereferences each
        // name unchecked, so one bad name rejects the section.
        if (!at || *at < 0)
            return false;
        names.push_back(*at);
    }
    return true;
}

bool validName(const char* name)
{
    // The name becomes the last component of a path, so it must not be able to lead to another
    // directory.
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

// The first kMaxEntrySize bytes of the file at path, or nothing.
std::optional<std::string> readFile(const std::string& path)
{
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return std::nullopt;
    std::string bytes;
    while (bytes.size() < kMaxEntrySize) {
        const size_t had = bytes.size();
        // The buffer grows before the read and is cut back to what arrived, so its size is always
        // the number of bytes read once the loop goes on. A longer file is truncated, not refused.
        bytes.resize(std::min(had + kReadChunk, kMaxEntrySize));
        const ssize_t got = read(fd.Get(), bytes.data() + had, bytes.size() - had);
        if (got < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        if (got < 0)
            return std::nullopt;
        bytes.resize(had + static_cast<size_t>(got));
        if (got == 0)
            break;
    }
    return bytes;
}

}  // namespace

std::optional<Terminfo> Terminfo::Parse(std::string_view file)
{
    Reader in(file);
    const std::optional<int> magic = in.Integer(kShort);
    if (!magic || (*magic != kLegacyMagic && *magic != kWideMagic))
        return std::nullopt;
    const size_t numberWidth = *magic == kWideMagic ? kWide : kShort;
    const std::optional<int> nameSize = in.Count(), flags = in.Count(), numbers = in.Count(), strings = in.Count(),
                             tableSize = in.Count();
    if (!nameSize || !flags || !numbers || !strings || !tableSize || !in.Skip(static_cast<size_t>(*nameSize)))
        return std::nullopt;

    Terminfo entry;
    std::vector<int> offsets;
    // Padding after the flags goes by the offset in the file: 12 header bytes, 11 of names and 38
    // flags end at 61, so one byte is skipped and the numbers start at 62.
    if (!in.Flags(*flags, entry.fFlags) || !in.Integers(*numbers, numberWidth, entry.fNumbers) ||
        !in.Integers(*strings, kShort, offsets))
        return std::nullopt;
    const size_t base = in.Position();
    if (!in.Skip(static_cast<size_t>(*tableSize)))
        return std::nullopt;
    for (const int offset : offsets) {
        const std::optional<int> at = stringAt(file, base, static_cast<size_t>(*tableSize), offset);
        if (!at)
            return std::nullopt;
        entry.fStrings.push_back(*at);
    }

    // An entry without a sound extended section is still the entry.
    std::vector<bool> extFlags;
    std::vector<int> extNumbers, names, texts;
    // A failed readExtended can leave these vectors partly filled, so they are used only when it
    // returns true.
    if (in.Align() && in.Position() + kExtendedShorts * kShort <= file.size() &&
        readExtended(in, file, numberWidth, extFlags, extNumbers, names, texts)) {
        // Runs on through all three loops, since the names are listed for flags, then numbers,
        // then strings.
        size_t name = 0;
        for (const bool flag : extFlags)
            entry.fExtended.push_back({names[name++], flag ? 1 : -1, -1});
        for (const int number : extNumbers)
            entry.fExtended.push_back({names[name++], number, -1});
        for (const int text : texts)
            entry.fExtended.push_back({names[name++], -1, text});
    }
    // The stored offsets count from the start of these bytes, so fFile must hold the whole file,
    // not just its string tables.
    entry.fFile = file;
    return entry;
}

std::vector<std::string> Terminfo::SearchPath()
{
    std::vector<std::string> dirs;
    if (const char* own = getenv("TERMINFO"); own && *own)
        dirs.emplace_back(own);
    if (const char* home = getenv("HOME"); home && *home)
        dirs.push_back(std::string(home) + "/.terminfo");
    if (const char* list = getenv("TERMINFO_DIRS"); list && *list) {
        std::string_view rest(list);
        for (;;) {
            const size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // An empty element stands for the system directory, so "a::b" gives a,
            // /usr/share/terminfo, b, and a trailing colon adds it too.
            dirs.emplace_back(dir.empty() ? std::string_view(kSystemDir) : dir);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* dir : kConfiguredDirs)
        dirs.emplace_back(dir);
    return dirs;
}

std::optional<Terminfo> Terminfo::Find(const char* name)
{
    if (!validName(name))
        return std::nullopt;
    static const char kHex[] = "0123456789abcdef";
    // Unsigned, because a negative char shifted right would index before kHex.
    const auto first = static_cast<unsigned char>(name[0]);
    const std::string letter(1, name[0]);
    const std::string hex{kHex[first >> 4], kHex[first & 0xf]};
    for (const std::string& dir : SearchPath()) {
        // Entries are filed under their first character or its hex code, so xterm is tried as
        // x/xterm and then 78/xterm.
        for (const std::string* sub : {&letter, &hex}) {
            const std::optional<std::string> file = readFile(dir + "/" + *sub + "/" + name);
            if (!file)
                continue;
            // A file that does not parse is passed over, and the search goes on to later
            // directories.
            if (std::optional<Terminfo> entry = Parse(*file))
                return entry;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> Terminfo::text(int at) const
{
    if (at < 0)
        return std::nullopt;
    return std::string_view(fFile.data() + at);
}

bool Terminfo::Has(Flag flag) const
{
    const auto i = static_cast<size_t>(flag);
    // An entry may store fewer values than the enumeration has; those past its end count as
    // absent.
    return i < fFlags.size() && fFlags[i];
}

int Terminfo::Get(Number number) const
{
    const auto i = static_cast<size_t>(number);
    return i < fNumbers.size() && fNumbers[i] >= 0 ? fNumbers[i] : -1;
}

std::optional<std::string_view> Terminfo::Get(String string) const
{
    const auto i = static_cast<size_t>(string);
    // A capability that is present but empty gives an empty view, distinct from nothing for an
    // absent one.
    return i < fStrings.size() ? text(fStrings[i]) : std::nullopt;
}

const Terminfo::Extended* Terminfo::extended(std::string_view name) const
{
    for (const Extended& e : fExtended) {
        // A linear search in which the first of any duplicate names wins.
        if (*text(e.name) == name)
            return &e;
    }
    return nullptr;
}

int Terminfo::ExtendedNumber(std::string_view name) const
{
    const Extended* e = extended(name);
    // A flag that is set is stored as 1 and so reads as 1 here, while an unset flag or a string
    // gives -1.
    return e && e->number >= 0 ? e->number : -1;
}

std::optional<std::string_view> Terminfo::ExtendedString(std::string_view name) const
{
    const Extended* e = extended(name);
    return e ? text(e->text) : std::nullopt;
}

}  // namespace wexel::tty
