// Writes the fuzzer's seed corpus from the unit tests' own tables, so the
// seeds follow those tables as they change. The tables live in anonymous
// namespaces, hence the test sources are compiled into this file.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz_input.h"

#include "../arguments_test.cpp"
#include "../program_test.cpp"

namespace {

bool write(const std::string& dir, const std::string& name, const fuzz_input::Case& c)
{
    std::ofstream file(dir + "/" + name, std::ios::binary | std::ios::trunc);
    file << fuzz_input::Encode(c);
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    uint8_t press = 0;
    for (const ParseCase& parse : kParseCases) {
        // Each case once with a different button, and the field ones typed into as well.
        fuzz_input::Case c;
        c.args = parse.args;
        c.press = press % 3;
        c.width = 1 + (press * 7) % 32;  // narrow and wide, a different one each case
        press++;
        ok = write(dir, std::string("parse-") + parse.name, c) && ok;
        if (parse.defaultText) {
            c.typed = "typed \xc3\xa9";
            ok = write(dir, std::string("parse-typed-") + parse.name, c) && ok;
        }
    }
    for (const CommandCase& command : kCommandCases) {
        if (!command.answer.displayAvailable)
            continue;
        fuzz_input::Case c;
        c.args = command.args;
        c.press = static_cast<uint8_t>(command.answer.press);
        c.typed = command.answer.typed;
        ok = write(dir, std::string("command-") + command.name, c) && ok;
    }
    return ok ? 0 : 1;
}
