#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/walk.hpp"

int VELMSataDevEnum(void)
{
    /* A table that is not this system's file (a FIFO, another user's file) lists nothing. */
    FILE *fp = vlib::TmpFopen("/tmp/satatab");
    if (!fp)
        return 0;
    char *line = nullptr;
    size_t cap = 0;
    int found = 0;
    while (!found && getline(&line, &cap, fp) >= 0) {
        size_t start = strspn(line, " =\t\n");
        found = strcspn(line + start, " =\t\n") > 1;
    }
    if (!found && ferror(fp))
        VLIB_ERR(VLIB_ERR_READ);
    free(line);
    fclose(fp);
    return found;
}
