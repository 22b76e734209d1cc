// windows.h as the Windows side of the platform layer includes it: without
// the parts it never calls, and without the min and max macros, which
// would stand in for std::min and std::max.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // _WIN32
