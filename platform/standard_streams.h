// Standard input and output as a CGI run uses them: the request body comes
// in on standard input and the page goes out on standard output, byte for
// byte on every system.
//
//  - Linux: the streams carry bytes as they are. A web server closes the
//    pipe to a visitor who has gone away; SIGPIPE is then ignored, so the
//    run's one write fails quietly and the run ends like every other,
//    instead of being killed.
//  - Windows: the C runtime opens descriptors 0, 1 and 2 in text mode,
//    which turns every line feed written into CR LF and stops a read at a
//    Ctrl-Z byte. Both would change what is sent and received, so all
//    three are put into binary mode (_setmode). A write to a closed pipe
//    simply fails there; there is no signal to ignore.
#pragma once

// Called first thing in main, before any byte is read or written.
void PrepareStandardStreams();
