// Free volume-group names: "/dev/vg%d" neither present as a device, nor as the prefix of
// a device-mapper entry, nor the path or pool path of a volume, iSCSI or pool space.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "space_prep_int.hpp"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

struct SpaceList {
    SPACE_INFO *p = nullptr;
    bool read = false;
    ~SpaceList() { VELMSpaceInfoListFree(p); }
};

// Whether "/dev/mapper/vg%d-*" names an entry: 1, 0, or -1 when the folder is there but
// cannot be listed, or only part way (a group's name is not handed out on that).
int HasMapperEntry(int n)
{
    DIR *dir = opendir(vlib::rooted("/dev/mapper").c_str());
    if (!dir) {
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("Failed to opendir %s, errno=%m", "/dev/mapper");
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "vg%d-", n);
    size_t len = strlen(prefix);
    bool found = false;
    const dirent *e;
    while ((errno = 0, e = readdir(dir)) != nullptr) {
        if (strncmp(e->d_name, prefix, len) == 0) {
            found = true;
            break;
        }
    }
    const int err = found ? 0 : errno;
    closedir(dir);
    if (err != 0) {
        errno = err;
        VLOG_ERR("Failed to list %s, errno=%m", "/dev/mapper");
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return found ? 1 : 0;
}

// A device that cannot be looked at counts as there: its name is not handed out.
bool DeviceExists(const char *szPath)
{
    struct stat st;
    return lstat(vlib::rooted(szPath).c_str(), &st) == 0 || errno != ENOENT;
}

// 1 when a space has the name as its path or pool path, 0 when none, -1 on failure.
int UsedBySpace(SpaceList &spaces, const char *szPath)
{
    if (!spaces.read) {
        if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL, &spaces.p) < 0) {
            VLOG_ERR("Failed to enum pool info");
            return -1;
        }
        spaces.read = true;
    }
    SPACE_FILTER byPath{};
    byPath.szSpacePath = szPath;
    int found = VELMSpaceInfoSearch(spaces.p, &byPath, nullptr);
    if (found < 0) {
        VLOG_ERR("Failed to search specified space path: %s", szPath);
        return -1;
    }
    if (found)
        return 1;
    SPACE_FILTER byPool{};
    byPool.szPoolPath = szPath;
    found = VELMSpaceInfoSearch(spaces.p, &byPool, nullptr);
    if (found < 0)
        VLOG_ERR("Failed to search specified pool path: %s", szPath);
    return found;
}

}  // namespace

int SpacePathUnusedVgGet(int first, int count, PVLIB_SZLIST *ppList)
{
    if (!ppList || !*ppList) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SpaceList spaces;
    for (int n = first, pushed = 0; pushed < count; ++n) {
        char path[32];
        snprintf(path, sizeof(path), "/dev/vg%d", n);
        if (DeviceExists(path))
            continue;
        int mapped = HasMapperEntry(n);
        if (mapped < 0)
            return -1;
        if (mapped)
            continue;
        // A name whose use cannot be told is not handed out.
        int used = UsedBySpace(spaces, path);
        if (used < 0)
            return -1;
        if (used)
            continue;
        if (VLIBCSzListPush(ppList, path) < 0) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return -1;
        }
        ++pushed;
    }
    return 0;
}
