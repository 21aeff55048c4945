// A display that reaches for the core: it must not build.
#include BOUNDARY_HEADER
