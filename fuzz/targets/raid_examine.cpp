// What the RAID family reads from outside: mdadm's examine text of a device, and the
// kernel's state and slot entries of an array member. Input: the examine text, then the
// member's state, then its slot.
// Invariants: a super block read as present had a version; the record's texts stay
// terminated within their fields and an array path is "/dev/md" and digits; a member
// read has exactly one status of the table and a slot of -1 or more.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "raid/raid_int.hpp"
#include "velm/raid.h"

namespace {

bool Terminated(const char *field, size_t size)
{
    return memchr(field, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    velmfuzz::Box();
    std::vector<std::string> parts = velmfuzz::Split(data, size, 3);
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof(sb));
    int rc = velm::RaidExamineParse(parts[0], &sb);
    FUZZ_CHECK(rc >= -1 && rc <= 1, "result out of range");
    FUZZ_CHECK(Terminated(sb.szUUID, sizeof(sb.szUUID)), "UUID not terminated");
    FUZZ_CHECK(Terminated(sb.szArrayPath, sizeof(sb.szArrayPath)), "array path not terminated");
    int number;
    FUZZ_CHECK(sb.szArrayPath[0] == '\0' || velm::RaidPathNumber(sb.szArrayPath, number), sb.szArrayPath);
    if (rc == 1)
        FUZZ_CHECK(parts[0].find("Version") != std::string::npos, "a super block without a version");

    velmfuzz::Put("/sys/block/md2/md/dev-sdb3/state", parts[1]);
    velmfuzz::Put("/sys/block/md2/md/dev-sdb3/slot", parts[2]);
    RAID_DISK *disk = nullptr;
    if (VELMRaidDiskCreate(velmfuzz::Path("/sys/block/md2/md/dev-sdb3").c_str(), &disk) == 0) {
        int s = disk->status;
        FUZZ_CHECK(s == 1 || s == 2 || s == 4 || s == 8 || s == 16, std::to_string(s));
        FUZZ_CHECK(disk->slot >= -1, std::to_string(disk->slot));
        FUZZ_CHECK(strcmp(disk->szDevPath, "/dev/sdb3") == 0, disk->szDevPath);
        VELMRaidDiskListFree(disk);
    }
    return 0;
}
