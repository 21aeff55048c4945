// The application object: picks the display the alerts appear on and runs
// the message loop.
#pragma once

#include <memory>
#include <string>

#include "Outcome.h"
#include "SupportDefs.h"

namespace wexel {
class Backend;

// How the program ends the process with an outcome that cannot be returned
// to it (a display's library can leave no way back); set before the
// application opens its display. Until then, and should it return, the
// process aborts: that is a fault of the program.
void SetProcessEnd(ProcessEnd end);
}  // namespace wexel

class BApplication {
public:
    explicit BApplication(const char* signature);
    BApplication(const BApplication&) = delete;
    BApplication& operator=(const BApplication&) = delete;
    virtual ~BApplication();

    // B_OK when a display (a window system or the terminal) is there to show alerts on.
    status_t InitCheck() const { return fInitStatus; }
    const char* Signature() const { return fSignature.c_str(); }

    // Calls ReadyToRun once and returns after Quit.
    virtual thread_id Run();
    virtual void Quit();

    // Hooks.
    virtual void ReadyToRun() {}
    virtual void ArgvReceived(int32 argc, char** argv);

    wexel::Backend* Backend() const { return fBackend.get(); }

private:
    std::string fSignature;
    std::unique_ptr<wexel::Backend> fBackend;
    status_t fInitStatus = B_NO_INIT;
    bool fQuitting = false;
};

extern BApplication* be_app;
