// The space super block off a disk: any bytes at byte 20480 of a disk image, read by the
// disk reader. Invariants: a block read has a version of 1 to 5, no more RAID UUIDs than
// fit before partition 1, and no UUID longer than its field; written to another disk
// and read back it gives the same fields (old versions come back as version 5).
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/space.h"

namespace {

constexpr size_t kAt = 20480;

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmfuzz::Put("/etc.defaults/velminfo.conf", "internalportcfg=\"0x3\"\nusbportcfg=\"0x4\"\n");
}

std::string Uuids(const VELM_BLOCK *b)
{
    std::string all;
    for (int i = 0; i < b->pRaidUUIDs->nItem; ++i)
        all += std::string(VLIBCSzListGet(b->pRaidUUIDs, i)) + "\n";
    return all;
}

bool SameFields(const VELM_BLOCK *a, const VELM_BLOCK *b)
{
    return a->spaceType == b->spaceType && strcmp(a->szReference, b->szReference) == 0 &&
           a->hasLVM == b->hasLVM && strcmp(a->szVGPath, b->szVGPath) == 0 &&
           strcmp(a->szVGUUID, b->szVGUUID) == 0 && a->designedPVCount == b->designedPVCount &&
           Uuids(a) == Uuids(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    std::string image(kAt, '\0');
    image.append(reinterpret_cast<const char *>(data), size);
    velmfuzz::Put("/dev/sda", image);
    velmfuzz::Put("/dev/sdb", std::string(kAt + 12000, '\0'));
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    VELM_BLOCK *back = VELMSpaceBlockAlloc();
    FUZZ_CHECK(block && back, "alloc");
    int rc = VELMSpaceDiskBlockGet("/dev/sda", block);
    FUZZ_CHECK(rc >= -1 && rc <= 1, std::to_string(rc));
    if (rc == 1) {
        FUZZ_CHECK(block->version >= 1 && block->version <= 5, std::to_string(block->version));
        FUZZ_CHECK(block->pRaidUUIDs->nItem <= 158, std::to_string(block->pRaidUUIDs->nItem));
        bool fits = true;
        for (int i = 0; i < block->pRaidUUIDs->nItem; ++i) {
            size_t len = strlen(VLIBCSzListGet(block->pRaidUUIDs, i));
            FUZZ_CHECK(len <= 64, std::to_string(len));
            fits = fits && len < 64;
        }
        PVLIB_SZLIST disks = VLIBCSzListAlloc(512);
        VLIBCSzListPush(&disks, "/dev/sdb");
        int set = VELMSpaceDiskBlockSet(disks, block);
        VLIBCSzListFree(disks);
        FUZZ_CHECK((set == 0) == fits, "written although a UUID does not fit, or refused");
        if (set == 0) {
            FUZZ_CHECK(VELMSpaceDiskBlockGet("/dev/sdb", back) == 1, "no block read back");
            uint32_t want = block->version <= 2 ? 5 : block->version;
            FUZZ_CHECK(back->version == want, std::to_string(back->version));
            FUZZ_CHECK(SameFields(block, back), "fields changed on the way back");
        }
    }
    VELMSpaceBlockFree(block);
    VELMSpaceBlockFree(back);
    return 0;
}
