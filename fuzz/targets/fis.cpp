// The FIS directory off the flash: a directory image of any length in the directory's
// device of a simulated flash, read by the directory reader, then planned over.
// Invariants: the size query and the read agree on the record count and byte count, a
// buffer one record short is refused, and a plan whose sizes could be adjusted has no
// partition left short of erase blocks.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flashsim.hpp"
#include "fuzz_support.hpp"
#include "updt/flash.h"
#include "updt/mtd.h"

namespace {

const std::string kDevice = "/dev/mtd5";

// The simulated flash of the board's six partitions, and a patch folder holding two of
// its images, made once; the plan looks for the images in the working folder.
void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmtest::BuildSimFlash(velmfuzz::Box().Root());
    velmfuzz::Put("/volume1/upd@te/zImage", std::string(0x9000, 'z'));
    velmfuzz::Put("/volume1/upd@te/rd.bin", std::string(0x21000, 'r'));
}

// Runs the plan in the patch folder, then returns to the fuzzer's working folder (it
// reads its corpus by relative paths).
template <typename Fn>
void InPatchFolder(Fn fn)
{
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(velmfuzz::Path("/volume1/upd@te").c_str()) != 0)
        abort();
    fn();
    if (fchdir(here) != 0)
        abort();
    close(here);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    // The simulated flash logs every request; only this input's are of interest.
    velmtest::SimFlashClearJournal(velmfuzz::Box().Root());
    velmfuzz::Put(kDevice, std::string_view(reinterpret_cast<const char *>(data), size));
    const std::string dev = velmfuzz::Path(kDevice);

    int cb = -1;
    int count = VELMMTDGetPartitionInfo(dev.c_str(), nullptr, 0, &cb);
    if (count < 0)
        return 0;
    FUZZ_CHECK(cb == count * VELM_FIS_RECORD_SIZE, "size query " + std::to_string(cb));
    FUZZ_CHECK((size_t)cb <= size, "records past the image");

    std::vector<FIS_DIR_ENTRY> recs(count + 1);
    int cbRead = -1;
    int read = VELMMTDGetPartitionInfo(dev.c_str(), recs.data(),
                                       (int)(recs.size() * sizeof(FIS_DIR_ENTRY)), &cbRead);
    FUZZ_CHECK(read == count && cbRead == cb, "read " + std::to_string(read));
    if (count > 0) {
        int cbShort = -1;
        FUZZ_CHECK(VELMMTDGetPartitionInfo(dev.c_str(), recs.data(),
                                           (count - 1) * VELM_FIS_RECORD_SIZE, &cbShort) == -1,
                   "a buffer one record short was filled");
    }

    UPDTLoadBantamLayout();
    for (int i = 0; i < count; i++) {
        char name[17];
        memcpy(name, recs[i].name, 16);
        name[16] = '\0';
        SzUPDTGetDeviceByName(name);
        GetIdxByName(name, recs.data(), count);
        UPDTIsFixedPartition(name);
    }
    InPatchFolder([&] {
        if (count > 0 && UPDTInitPatchInfo(recs.data(), count) == 0) {
            UPDTHasNegativeBalance(gPatchInfo, gPatchInfoCount);
            if (ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount) == 0)
                FUZZ_CHECK(!UPDTHasNegativeBalance(gPatchInfo, gPatchInfoCount),
                           "negative balance after the adjustment");
        }
    });
    return 0;
}
