#include "backend.h"

std::unique_ptr<wexel::Backend> wexel::OpenTerminalBackend()
{
    return nullptr;
}
