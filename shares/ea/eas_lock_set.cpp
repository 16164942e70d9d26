/*
 * Sets or drops a record lock on a stream's whole file and notes the new state in the stream.
 * F_SETLK does not wait: a conflicting lock of another process fails at once.
 */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASLockSet(VELMEASTREAM *pStream, int lockType)
{
    // Indexed by lockType, so the order has to stay read, write, unlock.
    static const short kTypes[] = {F_RDLCK, F_WRLCK, F_UNLCK};
    if (!pStream || pStream->fd < 0 || lockType < VELM_EAS_LOCK_READ || lockType > VELM_EAS_UNLOCK) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    struct flock fl;
    memset(&fl, 0, sizeof(fl));
    fl.l_type = kTypes[lockType];
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 reaches to the end of the file, however far it grows later.
    fl.l_len = 0;
    fl.l_pid = getpid();
    if (fcntl(pStream->fd, F_SETLK, &fl) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    // Noted only after success, since VELMEASClose decides by it whether to unlock.
    pStream->lock = lockType;
    return 0;
}
