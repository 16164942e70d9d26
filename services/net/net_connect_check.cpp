/*
 * Tells from the select sets and the socket's pending error whether a connect has succeeded.
 */
#include <sys/socket.h>

#include "velm/net.h"

int NetConnectCheck(int sock, fd_set *pReadSet, fd_set *pWriteSet, fd_set *pErrorSet)
{
    (void)pErrorSet;
    // FD_ISSET is defined only for descriptors in this range.
    if (sock < 0 || sock >= FD_SETSIZE)
        return 0;
    bool ready = (pReadSet && FD_ISSET(sock, pReadSet)) || (pWriteSet && FD_ISSET(sock, pWriteSet));
    if (!ready)
        return 0;
    // A failed connect makes the socket ready as well, so SO_ERROR decides.
    int err = 0;
    socklen_t len = sizeof(err);
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return 0;
    return 1;
}
