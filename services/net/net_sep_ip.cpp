#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "velm/net.h"
#include "vlib/error.h"

/* A number the way the appliance's 32-bit strtol reads it: out-of-range values stop at
 * the limits instead of wrapping onto a small, valid-looking number. */
static int ReadNumber(const char *p, char **pEnd)
{
    errno = 0;
    long value = strtol(p, pEnd, 0);
    if (value > INT_MAX || (errno == ERANGE && value > 0))
        return INT_MAX;
    if (value < INT_MIN || (errno == ERANGE && value < 0))
        return INT_MIN;
    return (int)value;
}

int VLIBNetSepIP(const char *szText, int *pOut)
{
    if (!szText || !pOut) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    char buf[32];
    /* A longer text is refused: cut to the buffer it could read as another address. */
    if (strlen(szText) >= sizeof(buf)) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    strcpy(buf, szText);
    const char *p = buf;
    for (int i = 0; i < 4; i++) {
        char *end = nullptr;
        int value = ReadNumber(p, &end);
        if (end == p) {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return i;
        }
        pOut[i] = value;
        if (i == 3) {
            if (*end != '\0') {
                VLIB_ERR(VLIB_NET_ERR_FORMAT);
                return 3;
            }
            return 4;
        }
        if (*end == '\0')
            return i + 1;
        if (*end != '.') {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return i + 1;
        }
        p = end + 1;
        if (*p == '\0')
            return i + 1;
    }
    return 4;
}
