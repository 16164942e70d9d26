// Opening the board's control device.
#include <fcntl.h>

#include "platform/bios.h"
#include "vlib/sysinfo.h"

int VELMBiosOpen(void)
{
    return PlatBiosOpen(O_RDWR);
}
