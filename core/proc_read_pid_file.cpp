#include <ctype.h>
#include <limits.h>
#include <stdio.h>

#include "vlib/proc.h"

// The decimal number the file holds; a number that is no pid (beyond INT_MAX, or signed)
// reads as no number, so that it can never wrap onto process 1 or a group. Nothing but
// one line end may follow the number: "13711abc" or "1 2" is no pid file of a process
// that wrote its own number, and reads as no number too.
int VLIBCProcReadPidFile(const char *szPath)
{
    if (!szPath)
        return -1;
    FILE *fp = fopen(szPath, "re");
    if (!fp)
        return -1;
    int c;
    while ((c = fgetc(fp)) == ' ' || c == '\t' || c == '\n' || c == '\r')
        ;
    long long pid = 0;
    bool any = false;
    for (; c != EOF && isdigit(c); c = fgetc(fp)) {
        any = true;
        pid = pid * 10 + (c - '0');
        if (pid > INT_MAX) {
            any = false;
            break;
        }
    }
    if (any && c == '\r')
        c = fgetc(fp);
    if (any && c == '\n')
        c = fgetc(fp);
    if (c != EOF || ferror(fp))
        any = false;
    fclose(fp);
    return any ? (int)pid : 0;
}
