// Running the program in tests: in this process against the scripted
// display, or as a whole command in a child process.
#pragma once

#include <string>
#include <vector>

#include "scripted_backend.h"
#include "tcwexel.h"

int wexel_main(int argc, char** argv);

namespace testing_support {

// An argument vector built from strings, with argv[0] and a null at the end.
class Argv {
public:
    explicit Argv(const std::vector<std::string>& args);
    int argc() const { return static_cast<int>(fPointers.size()) - 1; }
    char** argv() { return fPointers.data(); }

private:
    std::vector<std::string> fStrings;
    std::vector<char*> fPointers;
};

// Gives the process-wide record its start values again.
void ResetArguments();

// Parses args into the global record and runs the application once.
void ShowAlert(const std::vector<std::string>& args, const scripted::Script& answer = {});

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
};

// Runs the whole command, main included, in a child process.
Outcome RunCommand(const std::vector<std::string>& args, const scripted::Script& answer = {});

}  // namespace testing_support
