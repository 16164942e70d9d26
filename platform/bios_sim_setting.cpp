/*
 * Looks up one request in a sandbox text file, reading the file afresh on each call.
 */
#include <stdio.h>

#include "bios_sim.hpp"
#include "vlib/root.h"

int platsim::BiosSetting(unsigned long request, int *pValue)
{
    FILE *fp = fopen(vlib::rooted("/simbios/requests").c_str(), "re");
    if (!fp)
        return 0;
    int found = 0;
    char line[128];
    while (fgets(line, sizeof(line), fp)) {
        unsigned long req = 0;
        char value[64];
        int num = 0, used = 0;
        if (sscanf(line, "%lx %63s", &req, value) != 2 || req != request)
            continue;
        // The %n offset must land on the terminator, so "5x" sets nothing. "errno=0" fits neither
        // form and leaves the answer as it was.
        if (sscanf(value, "errno=%d%n", &num, &used) == 1 && value[used] == '\0' && num > 0) {
            *pValue = num;
            found = -1;
        } else if (sscanf(value, "%d%n", &num, &used) == 1 && value[used] == '\0') {
            *pValue = num;
            found = 1;
        }
    }
    fclose(fp);
    return found;
}
