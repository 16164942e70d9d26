// Opening the board's control device at its rooted path.
#include <fcntl.h>

#include "platform/bios.h"
#include "vlib/root.h"

int PlatBiosOpen(int oflags)
{
    return open(vlib::rooted(PLAT_BIOS_DEVICE).c_str(), oflags | O_CLOEXEC);
}
