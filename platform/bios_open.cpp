// Opening the board's control device at its rooted path.
#include <errno.h>
#include <fcntl.h>

#include <new>

#include "platform/bios.h"
#include "vlib/root.h"

int PlatBiosOpen(int oflags)
{
    try {
        return open(vlib::rooted(PLAT_BIOS_DEVICE).c_str(), oflags | O_CLOEXEC);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
