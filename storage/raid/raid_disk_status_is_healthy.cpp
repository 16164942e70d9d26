/*
 * Counts a status as healthy unless it is faulty, error or not-member.
 */
#include "raid_int.hpp"

bool velm::RaidDiskStatusIsHealthy(int status)
{
    return status != RAID_DISK_FAULTY && status != RAID_DISK_ERROR && status != RAID_DISK_NOT_MEMBER;
}
