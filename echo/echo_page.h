// The echo page: what the web server handed this CGI program, with the
// server's local date and time and the product notice.
#pragma once

#include "request/cgi_environment.h"

// Writes the whole answer for the given variables and date and time texts.
void EchoPage(const CgiEnvironment& environment, const char* dateText, const char* timeText);
