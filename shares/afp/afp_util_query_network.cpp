/*
 * Finds the transports AFP is set to use by parsing the first line of afpd.conf under a shared
 * lock. The result is a bit mask, where 0 means that neither transport was named in its place, and
 * -1 is a failure.
 */
#include <stdio.h>
#include <string.h>

#include <new>
#include <string>

#include "velm/afp.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/root.h"

namespace {

// Combined with the mode flags to lock, and passed alone to unlock.
const unsigned int kLockApple = 0x1000;

/* The transport bits of the first line of afpd.conf, or -1. */
int QueryLocked()
{
    FILE *fp = fopen(vlib::rooted("/usr/velm/etc/afpd.conf").c_str(), "re");
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    // Takes up to 256 characters; the rest of a longer line is not looked at.
    char szLine[257] = "";
    bool got = fgets(szLine, sizeof(szLine), fp) != nullptr;
    fclose(fp);
    if (!got)
        return -1;
    const char *tokens[3] = {};
    int count = 0;
    char *save = nullptr;
    for (char *tok = strtok_r(szLine, " \t\n", &save); tok && count < 3;
         tok = strtok_r(nullptr, " \t\n", &save))
        tokens[count++] = tok;
    // Position matters and the first field is not examined: "x -tcp -ddp" gives both bits, "x -ddp
    // -tcp" gives 0, and "x -tcp" fails for want of a third field.
    if (count < 3)
        return -1;
    int bits = 0;
    if (strcmp(tokens[1], "-tcp") == 0)
        bits |= VELM_AFP_NET_TCP;
    if (strcmp(tokens[2], "-ddp") == 0)
        bits |= VELM_AFP_NET_DDP;
    return bits;
}

}  // namespace

int VELMAFPUtilQueryNetwork(void)
{
    if (VLIBCFileLock(kLockApple | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    int ret;
    // Caught here, a failed allocation still reaches the unlock below.
    try {
        ret = QueryLocked();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        ret = -1;
    }
    // A failed unlock discards the mask that was read.
    if (VLIBCFileUnlock(kLockApple) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_RELEASE);
        return -1;
    }
    return ret;
}
