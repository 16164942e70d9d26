/*
 * Opens the stream under a read lock just long enough to copy its attribute count, giving -1 if
 * that fails.
 */
#include "ea_int.hpp"

int VELMEASAttrCountGet(int fd)
{
    VELMEASTREAM *s = VELMEASOpen(fd, VELM_EAS_LOCK_READ);
    if (!s)
        return -1;
    int count = s->header.numAttrs;
    VELMEASClose(s);
    return count;
}
