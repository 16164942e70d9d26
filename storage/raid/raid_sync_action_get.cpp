/*
 * Matches the word in an array's sync_action sysfs line against a fixed table and returns its
 * index, from 0 for "idle" to 6 for "recover"; a negative array number, a failed read or an
 * unlisted word gives -1.
 */
#include <string.h>

#include <string>

#include "raid_int.hpp"

int velm::RaidSyncActionGet(int mdNum)
{
    static const char *const kActions[] = {"idle", "frozen", "reshape", "resync", "check", "repair", "recover"};
    if (mdNum < 0)
        return -1;
    char line[32];
    if (RaidSysfsLineRead(RaidSysfsPath(mdNum, "sync_action").c_str(), line, sizeof(line)) != 0)
        return -1;
    for (int i = 0; i < (int)(sizeof(kActions) / sizeof(kActions[0])); ++i)
        if (strcmp(line, kActions[i]) == 0)
            return i;
    return -1;
}
