#include <stdlib.h>
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

/* A name repeated later in the table (a "._" file a client wrote twice over): the last one
 * holds the value that counts. */
bool RepeatedLater(const VELMEASTREAM &s, int i)
{
    for (int j = i + 1; j < s.header.numAttrs; j++)
        if (strcmp(s.pEntries[i].szName, s.pEntries[j].szName) == 0)
            return true;
    return false;
}

}  // namespace

int VELMEASWriteToFd(int fdSrc, int fdDst)
{
    if (fdSrc < 0 || fdDst < 0)
        return -1;
    StreamHolder src(VELMEASOpen(fdSrc, VELM_EAS_LOCK_READ));
    if (!src.Get())
        return -1;
    StreamHolder dst(VELMEASOpen(fdDst, VELM_EAS_LOCK_WRITE));
    if (!dst.Get())
        return -1;
    size_t cbBuf = 1024;
    char *buf = (char *)malloc(cbBuf);
    if (!buf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    int failed = 0;
    for (int i = 0; i < src.Get()->header.numAttrs; i++) {
        const VELMEASENTRY &e = src.Get()->pEntries[i];
        if (RepeatedLater(*src.Get(), i))
            continue;
        if (e.length > cbBuf) {
            char *grown = (char *)realloc(buf, e.length);
            if (!grown) {
                VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
                failed++;
                continue;
            }
            buf = grown;
            cbBuf = e.length;
        }
        if (ReadAt(fdSrc, buf, e.length, e.offset) != (ssize_t)e.length) {
            VLIB_ERR(VLIB_ERR_READ);
            failed++;
            continue;
        }
        if (VELMEASWrite(dst.Get(), e.szName, buf, e.length, 0, 0) < 0) {
            VLIB_ERR(VLIB_ERR_WRITE);
            failed++;
        }
    }
    free(buf);
    return failed ? -1 - failed : 0;
}
