/* The floor the guestbook's pages are measured against: about the least a CGI
 * program in C can do for a request, which is to start, take in the request
 * (a POST's body is read to its announced length, as any CGI program must
 * before it answers) and write a fixed page. bench/run builds one floor per
 * compared page with the default compiler and linking (gcc -O2), from a
 * page.h it writes with the bytes of that page as the guestbook answered the
 * same request, header lines included, so both write exactly as much. */
#include <stdio.h>
#include <stdlib.h>

#include "page.h" /* static const unsigned char page[] */

int main(void) {
    const char* length = getenv("CONTENT_LENGTH");
    long left = length != NULL ? strtol(length, NULL, 10) : 0;
    char body[4096];
    while (left > 0) {
        size_t want = left < (long)sizeof body ? (size_t)left : sizeof body;
        size_t got = fread(body, 1, want, stdin);
        if (got == 0)
            break;
        left -= (long)got;
    }
    fwrite(page, 1, sizeof page, stdout);
    return 0;
}
