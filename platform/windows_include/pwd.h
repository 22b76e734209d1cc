// <pwd.h> for the operator's tool on Windows: getpwuid and struct passwd as
// platform/posix_on_windows.h gives them.
#pragma once

#include "platform/posix_on_windows.h"
