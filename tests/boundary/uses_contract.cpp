// What a display may use: the contract, the text functions and the POSIX helpers.
#include "backend.h"
#include "text/utf8.h"
#include "unique_fd.h"
