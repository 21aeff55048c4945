// The fuzz input format, shared by the fuzz target and the seed writer.
//
// Byte 0 chooses the scripted answer: its low two bits pick the pressed
// button (taken modulo the number of buttons the alert has) and bit 2 says
// whether the person types into the field; its top five bits, plus one, are
// the width terminal text is wrapped at. The remaining bytes are NUL
// terminated strings: the typed text first when bit 2 is set, then the
// arguments after argv[0]. A last string may lack its NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fuzz_input {

constexpr uint8_t kPressMask = 0x03;
constexpr uint8_t kTypedFlag = 0x04;
constexpr int kWidthShift = 3;

struct Case {
    uint8_t press = 0;
    int width = 1;  // 1 to 32 cells
    std::optional<std::string> typed;
    std::vector<std::string> args;
};

inline Case Decode(const uint8_t* data, size_t size)
{
    Case c;
    if (size == 0)
        return c;
    c.press = data[0] & kPressMask;
    c.width = (data[0] >> kWidthShift) + 1;
    const bool typed = (data[0] & kTypedFlag) != 0;

    std::vector<std::string> strings;
    size_t start = 1;
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0) {
            strings.emplace_back(reinterpret_cast<const char*>(data + start), i - start);
            start = i + 1;
        }
    }
    if (start < size)
        strings.emplace_back(reinterpret_cast<const char*>(data + start), size - start);

    auto next = strings.begin();
    if (typed && next != strings.end())
        c.typed = *next++;
    c.args.assign(next, strings.end());
    return c;
}

inline std::string Encode(const Case& c)
{
    const int widthBits = (c.width - 1) << kWidthShift;
    std::string bytes(1, static_cast<char>((c.press & kPressMask) | (c.typed ? kTypedFlag : 0) | widthBits));
    if (c.typed)
        bytes += *c.typed + '\0';
    for (const std::string& arg : c.args)
        bytes += arg + '\0';
    return bytes;
}

}  // namespace fuzz_input
