/*
 * Takes a write lock on the whole file without waiting, owned by the open file description.
 */
#include <fcntl.h>

#include "vlib/bdb_verdict.hpp"

bool vlib::BdbVerdictHold(int fd)
{
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
