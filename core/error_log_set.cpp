#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/rewrite.hpp"

int VLIBCErrorLogSet(const char *szPath, const char *szText)
{
    if (!szPath || !szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    struct stat st;
    const bool made = lstat(szPath, &st) != 0;
    FILE *fp = fopen(szPath, "a+e");
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    size_t len = strlen(szText);
    if ((len && fwrite(szText, 1, len, fp) != len) || fputc('\n', fp) == EOF) {
        VLIB_ERR(VLIB_ERR_WRITE);
        fclose(fp);
        return -1;
    }
    fflush(fp);
    fsync(fileno(fp));
    fclose(fp);
    // A log made here keeps its lines through a power cut only once its name is durable too.
    if (made)
        vlib::SyncFolderHolding(szPath);
    return 0;
}
