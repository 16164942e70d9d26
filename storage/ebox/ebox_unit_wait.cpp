#include "ebox_int.hpp"

// Every chip operation takes its own host's semaphore: the unit holds none.
int VELMEBoxUnitWait(EBOX_HANDLE * /*pUnit*/)
{
    VLOG_ERR("This function should not be called!!!");
    return 1;
}
