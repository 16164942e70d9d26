#include <sys/ioctl.h>
#include <unistd.h>

#include "ebox_int.hpp"
#include "platform/bios.h"
#include "vlib/sysinfo.h"

namespace {

// The board's answer once it said yes; a no is asked again on the next call.
bool gSupported = false;

}  // namespace

void velm::EBoxSupportReset()
{
    gSupported = false;
}

int VELMEBoxIsSupport(void)
{
    if (gSupported)
        return 1;
    int fd = VELMBiosOpen();
    if (fd < 0)
        return 0;
    int answer = 0;
    int rc = PlatBiosRequestInt(fd, _IOR('K', 0x29, int), &answer);
    close(fd);
    // 0 and 3 are the board models without an eSATA port able to carry a unit.
    if (rc != 0 || answer == 0 || answer == 3)
        return 0;
    gSupported = true;
    return 1;
}
