// Basic types and status codes shared by every part of the toolkit.
#pragma once

#include <cstdint>

typedef int32_t int32;
typedef uint32_t uint32;
typedef int32 status_t;
typedef int32 thread_id;

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_NO_INIT = -2;
