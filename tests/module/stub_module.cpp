// A window module of another build. It crashes the command if the command
// ever calls it: a refused module is never called.
#include <cstdint>

#include "backend.h"

extern "C" {
#ifdef WEXEL_STUB_OTHER_CONTRACT
__attribute__((visibility("default"))) uint32_t wexel_window_backend_contract()
{
    return wexel::kBackendContract + 1;
}
__attribute__((visibility("default"))) wexel::Backend* wexel_open_window_backend(wexel::ProcessEnd)
{
    return reinterpret_cast<wexel::Backend*>(std::uintptr_t{1});
}
#else
// The entry point of modules built before the contract had a version.
__attribute__((visibility("default"))) void* wexel_open_gui_backend()
{
    return reinterpret_cast<void*>(std::uintptr_t{1});
}
#endif
}
