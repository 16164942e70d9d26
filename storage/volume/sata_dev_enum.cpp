#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/root.h"

int VELMSataDevEnum(void)
{
    FILE *fp = fopen(vlib::rooted("/tmp/satatab").c_str(), "re");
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
