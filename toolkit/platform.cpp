// Chooses the display: the window system when one opens, else the
// controlling terminal. The window-system backend is a module loaded only
// here, so that the terminal path never pays for loading a GUI library.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "backend.h"

namespace {

const char* const kGuiModule = "wexel-gtk.so";
// Beside the executable in the build tree; under lib/wexel/ of the prefix once installed.
const char* const kModuleDirs[] = {"", "../lib/wexel/"};

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

std::string executableDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string dir(path, static_cast<size_t>(length));
    return dir.substr(0, dir.rfind('/') + 1);
}

std::unique_ptr<wexel::Backend> openGuiBackend()
{
    const std::string base = executableDir();
    if (base.empty())
        return nullptr;
    for (const char* dir : kModuleDirs) {
        const std::string path = base + dir + kGuiModule;
        // The module stays loaded for the life of the process.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            continue;
        auto open = reinterpret_cast<decltype(&wexel_open_gui_backend)>(dlsym(module, "wexel_open_gui_backend"));
        if (open)
            return std::unique_ptr<wexel::Backend>(open());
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
