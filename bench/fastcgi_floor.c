/* The floor the guestbook's FastCGI answers are measured against: about the
 * least a FastCGI responder written with libfcgi can do for a request, which
 * is to accept it, read a POST's body to its announced length and write a
 * fixed page through the library's own stream. bench/run builds it with
 * gcc -O2 against Debian's libfcgi (linked from its static archive, as the
 * guestbook is), from a page.h holding the bytes of the page as the
 * guestbook answered the same request, header lines included. */
#include <fcgiapp.h>
#include <stdlib.h>

#include "page.h" /* static const unsigned char page[] */

int main(void) {
    FCGX_Request request;
    if (FCGX_Init() != 0 || FCGX_InitRequest(&request, 0, 0) != 0)
        return 1;
    while (FCGX_Accept_r(&request) >= 0) {
        const char* length = FCGX_GetParam("CONTENT_LENGTH", request.envp);
        long left = length != NULL ? strtol(length, NULL, 10) : 0;
        char body[4096];
        while (left > 0) {
            int want = left < (long)sizeof body ? (int)left : (int)sizeof body;
            int got = FCGX_GetStr(body, want, request.in);
            if (got <= 0)
                break;
            left -= got;
        }
        FCGX_PutStr((const char*)page, (int)sizeof page, request.out);
        FCGX_Finish_r(&request);
    }
    return 0;
}
