#include "Application.h"

#include <unistd.h>

#include "backend.h"

BApplication* be_app = nullptr;

BApplication::BApplication(const char* signature) : fSignature(signature ? signature : "")
{
    be_app = this;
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
