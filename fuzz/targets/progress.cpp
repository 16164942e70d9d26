// The progress files of the file-system programs: "done/total" of mkfs and the
// percentage of resize2fs (read while the process listing shows it running). Input:
// the mkfs text, then the resize text (no resize read when empty).
// Invariants: a mkfs read that fails leaves the caller's figures alone; a percentage
// read that succeeds is a number not below 0.
#include <math.h>
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/fs.h"

namespace {

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmfuzz::Box().Script("/bin/ps", "echo '  PID USER  COMMAND'\n"
                                      "echo ' 4242 root  resize2fs -p /dev/vg1/volume_1'\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    velmfuzz::Put("/tmp/mkfs.progress.vg1.volume_1", parts[0]);
    uint64_t done = 7, total = 9;
    if (VELMFSMkfsStatusGet("/dev/vg1/volume_1", &done, &total) != 0)
        FUZZ_CHECK(done == 7 && total == 9, "a failed read changed the figures");

    if (!parts[1].empty()) {
        velmfuzz::Put("/tmp/resize2fs.progress.vg1.volume_1", parts[1]);
        float percent = -1;
        if (VELMFSExpandProgress("/dev/vg1/volume_1", &percent) == 0)
            FUZZ_CHECK(!isnan(percent) && percent >= 0, "percent " + std::to_string(percent));
    }
    return 0;
}
