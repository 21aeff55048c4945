/*
 * Reads the link /proc/self/exe and keeps its target up to the last slash.
 */
#include "executable_dir.h"

#include <unistd.h>

#include <climits>

namespace wexel::text {

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink() writes no terminating null, so the length must bound the string.
    std::string dir(path, static_cast<size_t>(length));
    return dir.substr(0, dir.rfind('/') + 1);
}

}  // namespace wexel::text
