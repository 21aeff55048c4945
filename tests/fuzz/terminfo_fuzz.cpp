// Fuzz target: a file taken as a compiled terminfo entry, and as a
// parameterised string. Whatever the bytes, reading them must stay inside
// them; every string of an entry that reads is expanded as the terminal
// layer would.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "capabilities.h"
#include "parameters.h"
#include "terminfo.h"

namespace {

// Past the last capability of ncurses' tables.
constexpr int kStrings = 420;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace wexel::tty;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    Expand(file, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::optional<Terminfo> entry = Terminfo::Parse(file);
    if (!entry)
        return 0;
    for (int i = 0; i < kStrings; i++) {
        if (const std::optional<std::string_view> s = entry->Get(static_cast<String>(i)))
            Expand(*s, {i, -i, 0, 1, 0, 1, 0, 1, 1});
    }
    entry->ExtendedString("XM");
    if (const std::optional<Capabilities> c = Capabilities::Read(*entry, "xterm", true)) {
        c->Move(0, 0);
        c->Foreground(kYellow);
        c->Background(kBrightOffset + kBlue);
    }
    return 0;
}
