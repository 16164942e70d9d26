#include <ctype.h>
#include <limits.h>
#include <stdio.h>

#include "vlib/proc.h"

// The leading decimal number of the file; a number that is no pid (beyond INT_MAX, or
// signed) reads as no number, so that it can never wrap onto process 1 or a group.
int VLIBCProcReadPidFile(const char *szPath)
{
    if (!szPath)
        return -1;
    FILE *fp = fopen(szPath, "r");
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
            pid = 0;
            break;
        }
    }
    fclose(fp);
    return any ? (int)pid : 0;
}
