/* The floor for FastCGI over connections the web server keeps open: about
 * the least a libfcgi responder can do that serves every connection it
 * holds, as the guestbook does (request/fastcgi_responder.cpp). It waits on
 * the listening socket and its connections in one poll, accepts
 * connections itself, has libfcgi read each request and writes a fixed
 * page through the library's own stream. bench/run builds it as it builds
 * bench/fastcgi_floor.c, from the same page.h. */
#include <fcgiapp.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "page.h" /* static const unsigned char page[] */

#define MOST 256

int main(void) {
    static FCGX_Request held[MOST];
    struct pollfd waits[MOST + 1];
    int slots[MOST + 1];
    if (FCGX_Init() != 0)
        return 1;
    /* libfcgi's own SIGTERM handler only marks a stop for FCGX_Accept_r's
     * accept, which this floor does not use: SIGTERM ends it. */
    signal(SIGTERM, SIG_DFL);
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    for (int i = 0; i < MOST; i++) FCGX_InitRequest(&held[i], -1, 0);
    for (;;) {
        int count = 0;
        waits[count].fd = 0;
        waits[count].events = POLLIN;
        slots[count++] = -1;
        for (int i = 0; i < MOST; i++) {
            if (held[i].ipcFd >= 0) {
                waits[count].fd = held[i].ipcFd;
                waits[count].events = POLLIN;
                slots[count++] = i;
            }
        }
        if (poll(waits, count, -1) < 0)
            continue;
        for (int k = 0; k < count; k++) {
            if (waits[k].revents == 0)
                continue;
            if (slots[k] < 0) {
                int i = 0;
                while (i < MOST && held[i].ipcFd >= 0) i++;
                int connection = i < MOST ? accept(0, NULL, NULL) : -1;
                if (connection >= 0) {
                    FCGX_InitRequest(&held[i], -1, 0);
                    held[i].ipcFd = connection;
                    held[i].keepConnection = 1; /* read its first request before closing */
                }
                continue;
            }
            FCGX_Request* request = &held[slots[k]];
            if (FCGX_Accept_r(request) < 0)
                continue; /* libfcgi closed the connection */
            FCGX_PutStr((const char*)page, (int)sizeof page, request->out);
            FCGX_Finish_r(request);
        }
    }
}
