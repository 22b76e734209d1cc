// The program as a FastCGI application. Started with a listening socket as
// standard input (as spawn-fcgi, lighttpd's bin-path, Apache's mod_fcgid and
// a systemd socket unit with StandardInput=socket start one), a program
// serves responder requests on it one after the other, each exactly as one
// CGI run would serve it, until it is told to stop.
#pragma once

#include "request/cgi_environment.h"

// True when standard input is a listening socket. A pipe, a file, a
// terminal, a connected socket or no standard input at all is a CGI run.
bool IsStartedAsFastCgiApplication();

// Serves one request: reads it from input and writes its page through the
// output stream, which is bound to the request's connection meanwhile.
class RequestServer {
  public:
    virtual void Serve(const RequestInput& input) = 0;

  protected:
    ~RequestServer() = default;
};

// Accepts connections on standard input and hands each responder request to
// server. Whatever the output stream holds when Serve returns is the answer,
// sent in one write with the records that end the request whenever it fits
// the stream's buffer. Nothing of one request is left for the next: its
// parameters, body and connection are gone once it is answered.
//
// SIGTERM stops it: a request in hand is finished and answered first, and
// a process waiting for a request returns at once. A request that cannot be
// read whole (its parameters cut short, its connection gone) is dropped and
// the next one served.
void ServeFastCgiRequests(RequestServer& server);
