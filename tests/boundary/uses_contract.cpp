// What a display may use: the contract and the text functions.
#include "backend.h"
#include "text/utf8.h"
