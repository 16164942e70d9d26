// Array and space records built by hand, as the enumeration would give them, for tests of
// the functions that only read records.
#ifndef VELM_TEST_SPACE_TEST_RECORDS_HPP
#define VELM_TEST_SPACE_TEST_RECORDS_HPP

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "velm/raid.h"
#include "velm/space.h"

namespace spacetest {

struct Member {
    const char *path;
    int status;
};

/* An array of these members in this order (slots counted from 0), metadata 1.2. */
inline RAID_INFO *ArrayRecord(const char *path, RAID_LEVEL_BIT level, int status, int raidDisks,
                              const std::vector<Member> &members)
{
    RAID_INFO *r = VELMRaidInfoAlloc();
    snprintf(r->szPath, sizeof(r->szPath), "%s", path);
    sscanf(path, "/dev/md%d", &r->mdNum);
    r->level = level;
    r->status = status;
    r->raidDisks = raidDisks;
    r->metaMajor = 1;
    r->metaMinor = 2;
    for (size_t i = members.size(); i-- > 0;) {
        RAID_DISK *d = VELMRaidDiskListAlloc();
        snprintf(d->szDevPath, sizeof(d->szDevPath), "%s", members[i].path);
        d->status = members[i].status;
        d->slot = (int)i;
        if (d->status == RAID_DISK_IN_SYNC)
            ++r->activeDisks;
        VELMRaidDiskListPush(&r->pDisks, d);
    }
    return r;
}

/* Appends the arrays to the space's list in the order given. */
inline void AppendArrays(SPACE_INFO *s, const std::vector<RAID_INFO *> &arrays)
{
    RAID_LIST **tail = &s->pRaidList;
    while (*tail)
        tail = &(*tail)->pNext;
    for (RAID_INFO *r : arrays) {
        RAID_LIST *node = (RAID_LIST *)calloc(1, sizeof(RAID_LIST));
        node->pInfo = r;
        node->refCount = tail == &s->pRaidList ? 1 : 0;
        *tail = node;
        tail = &node->pNext;
    }
}

}  // namespace spacetest

#endif
