// Chooses the display: the window system when one opens, else the
// controlling terminal. The window-system backend is a module loaded only
// here, so that the terminal path never pays for loading a GUI library.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "backend.h"
#include "current_backend.h"
#include "text/executable_dir.h"

namespace {

const char* const kGuiModule = "wexel-gtk.so";
// Beside the executable in the build tree; where the build installs it, relative to the executable's directory.
const char* const kModuleDirs[] = {"", WEXEL_MODULE_DIR_FROM_BIN "/"};

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

std::unique_ptr<wexel::Backend> openGuiBackend()
{
    const std::string base = wexel::text::ExecutableDir();
    if (base.empty())
        return nullptr;
    for (const char* dir : kModuleDirs) {
        const std::string path = base + dir + kGuiModule;
        // Lazy binding: the module's calls into its libraries are bound as
        // they are first made, not all before the alert can start.
        void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module)
            continue;
        // A module of another build speaks another contract, or none: it is
        // not called, and goes again. One that is stays loaded for the life
        // of the process.
        auto contract =
            reinterpret_cast<decltype(&wexel_window_backend_contract)>(dlsym(module, "wexel_window_backend_contract"));
        auto open = reinterpret_cast<decltype(&wexel_open_window_backend)>(dlsym(module, "wexel_open_window_backend"));
        if (contract && open && contract() == wexel::kBackendContract)
            return std::unique_ptr<wexel::Backend>(open(wexel::EndProcess));
        dlclose(module);
        return nullptr;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<wexel::Backend> wexel::OpenBackend()
{
    if (hasDisplay()) {
        if (auto gui = openGuiBackend())
            return gui;
    }
    return OpenTerminalBackend();
}
