// The model flag of this build.
#include "vlib/sysinfo.h"

int VELMModelFlagGet(void)
{
    return 0;
}
