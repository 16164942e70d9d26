/*
 * Starts the SMB service when the argument is exactly 1 and stops it for any other value.
 */
#include "join_int.hpp"
#include "velm/servicectl.h"

int VelmWinNetwork(int start)
{
    int done = VLIBNetService(VLIB_SERVICE_SMB, start == 1 ? VLIB_SERVICE_START : VLIB_SERVICE_STOP,
                              nullptr);
    return done == VLIB_SERVICE_DONE_SMB ? 1 : -1;
}
