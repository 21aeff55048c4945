// Where the running program's files are found: relative to its executable,
// in the build tree and wherever it is installed.
#pragma once

#include <string>

namespace wexel::text {

// The executable's directory with a trailing slash; empty when it cannot be read.
std::string ExecutableDir();

}  // namespace wexel::text
