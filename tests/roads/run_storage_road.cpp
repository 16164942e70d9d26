// Runs one road of the storage library in a process of its own, so that a test can load the
// power-cut library into it and cut it off at any of its changes:
//   run_storage_road CLOCK space-map-dump   (the space map and its history copy written anew)
// CLOCK starts the virtual clock (waits are counted, not slept). The system root comes from
// VELM_ROOT. The exit status is 0 when the road succeeded, 1 when it failed, 2 for a bad
// command line.
#include <stdlib.h>
#include <string.h>

#include "platform/clock.h"
#include "velm/space_ops.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    PLATClockVirtual((time_t)strtoll(argv[1], nullptr, 10));
    if (strcmp(argv[2], "space-map-dump") == 0)
        return VELMSpaceMapFileDump() < 0 ? 1 : 0;
    return 2;
}
