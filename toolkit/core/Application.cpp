#include "Application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "current_backend.h"

BApplication* be_app = nullptr;

namespace {

wexel::ProcessEnd gProcessEnd = nullptr;

// A display connection or terminal opened while a standard stream is closed
// would take its descriptor, and the result line would be written into it.
void reserveStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

BApplication::BApplication(const char* signature) : fSignature(signature ? signature : "")
{
    be_app = this;
    reserveStandardStreams();
    fBackend = wexel::OpenBackend();
    fInitStatus = fBackend ? B_OK : B_ERROR;
}

BApplication::~BApplication()
{
    if (be_app == this)
        be_app = nullptr;
}

thread_id BApplication::Run()
{
    ReadyToRun();
    // Nothing but the hook can quit an application that shows one alert;
    // one that does not quit waits, as a message loop with nothing to do does.
    while (!fQuitting)
        pause();
    return getpid();
}

void BApplication::Quit()
{
    fQuitting = true;
}

void BApplication::ArgvReceived(int32, char**) {}

wexel::Backend* wexel::CurrentBackend()
{
    return be_app ? be_app->Backend() : nullptr;
}

wexel::Backend* wexel::MeasuringBackend()
{
    Backend* backend = CurrentBackend();
    return backend && !backend->LaysOutItself() ? backend : nullptr;
}

void wexel::SetProcessEnd(ProcessEnd end)
{
    gProcessEnd = end;
}

void wexel::EndProcess(const Outcome& outcome)
{
    if (gProcessEnd)
        gProcessEnd(outcome);
    abort();
}
