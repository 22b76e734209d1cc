// The Windows side of request/fastcgi_responder.h: the Windows build is a
// CGI program only. IIS's FastCGI module hands a program its requests over
// a named pipe, not a listening socket on standard input, and there is no
// libfcgi for it here; IIS's CGI module and Apache's mod_cgi start the
// program once per request, as it expects.
#ifdef _WIN32

#include "request/fastcgi_responder.h"

bool IsStartedAsFastCgiApplication() {
    return false;
}

void ServeFastCgiRequests(RequestServer&) {}

#endif  // _WIN32
