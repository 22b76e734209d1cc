// The CGI response header: one Content-type line and the empty line after it.
#pragma once

#include <string_view>

void WriteContentType(std::string_view mediaType);
