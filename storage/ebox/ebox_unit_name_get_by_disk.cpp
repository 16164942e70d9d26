/*
 * Finds the unit whose device list holds a disk, writes that unit's display name and returns the
 * disk's position in the list, or -1.
 */
#include <stdio.h>
#include <string.h>

#include "ebox_int.hpp"

int VELMEBoxUnitNameGetByDisk(const char *szDiskPath, char *szName, int cbName)
{
    if (!szDiskPath || !szName || cbName <= 0 || !VELMEBoxIsSupport())
        return -1;
    EBOX_HOST_INFO *list = nullptr;
    VELMEBoxHostInfoEnum(&list);
    int index = -1;
    for (EBOX_HOST_INFO *node = list; node; node = node->pNext) {
        int at = node->pDeviceList ? VLIBCSzListFind(node->pDeviceList, szDiskPath) : -1;
        if (at < 0)
            continue;
        const char *model = node->handle.UniqueGet ? node->handle.UniqueGet(&node->handle) : "Unknown";
        char full[32];
        snprintf(full, sizeof(full), "%s-%u", model, (unsigned)node->unitSeq);
        // Drops the nine-character prefix, so the name starts at the model.
        const char *name = strncmp(full, "Velmaris-", 9) == 0 ? full + 9 : full;
        // Strictly less leaves room for the terminator: seven characters need cbName 8. Otherwise
        // szName stays untouched.
        if (strlen(name) < (size_t)cbName) {
            memcpy(szName, name, strlen(name) + 1);
            index = at;
        }
        break;
    }
    VELMEBoxHostInfoListFree(list);
    return index;
}
