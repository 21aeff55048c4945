/*
 * Starts the program for a test in one of two ways, after resetting the global arguments and
 * setting the script. ShowAlert runs the application in this process, so the test can read the
 * record and the arguments afterwards. RunCommand runs wexel_main in a forked child and brings
 * back only its output and how it ended; what the child records is lost with it.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace testing_support {

Argv::Argv(const std::vector<std::string>& args)
{
    fStrings.push_back("wexel");
    fStrings.insert(fStrings.end(), args.begin(), args.end());
    // Pointers are taken once all strings are in, since a growing vector would move them.
    for (std::string& s : fStrings)
        fPointers.push_back(s.data());
    fPointers.push_back(nullptr);
}

void ResetArguments()
{
    arguments.~Arguments();
    new (&arguments) Arguments();
}

void ShowAlert(const std::vector<std::string>& args, const scripted::Script& answer)
{
    ResetArguments();
    scripted::script = answer;
    scripted::record = {};
    Argv argv(args);
    arguments.ArgvReceived(argv.argc(), argv.argv());
    // Rejected arguments leave the record empty, with shown false.
    if (!arguments.Good())
        return;
    WexelApplication app;
    if (app.InitCheck() == B_OK)
        app.Run();
}

namespace {

std::string drain(int fd)
{
    std::string data;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<size_t>(n));
    close(fd);
    return data;
}

}  // namespace

Outcome RunCommand(const std::vector<std::string>& args, const scripted::Script& answer)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    // Output still buffered here would otherwise be copied into the child and written a second
    // time when it exits.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        ResetArguments();
        scripted::script = answer;
        Argv argv(args);
        exit(wexel_main(argv.argc(), argv.argv()));
    }
    // While this process holds a write end, drain never sees the end of the output.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    // The outputs are small; stdout is read whole before stderr.
    outcome.out = drain(out[0]);
    outcome.err = drain(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

}  // namespace testing_support
