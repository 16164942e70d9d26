/*
 * Closes the descriptor and frees the handle even when close fails.
 */
#include <unistd.h>

#include "mtd_sim.hpp"

int PlatMtdClose(PLAT_MTD *pMtd)
{
    if (!pMtd)
        return 0;
    int rc = close(pMtd->fd);
    delete pMtd;
    return rc;
}
