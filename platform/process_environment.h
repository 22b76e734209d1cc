// The environment the process was started with, as NAME=value texts ending
// with a null pointer: environ on Linux, the C runtime's _environ on
// Windows (the ANSI copy it builds from the process's environment block).
#pragma once

[[nodiscard]] const char* const* ProcessEnvironment();
