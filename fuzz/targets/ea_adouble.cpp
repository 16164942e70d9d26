// A client's "._" companion of any content, converted entry by entry into a resource
// companion, checked as a companion, and read for its flags as an old resource file.
// Invariants: a conversion that succeeds leaves exactly the two descriptors, the
// FinderInfo at 50 and the fork at 82 of the length its descriptor gives; one that fails
// leaves no destination.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/ea.h"

namespace {

uint32_t Be32(const std::string &s, size_t at)
{
    return (uint32_t)(uint8_t)s[at] << 24 | (uint32_t)(uint8_t)s[at + 1] << 16 | (uint32_t)(uint8_t)s[at + 2] << 8 |
           (uint8_t)s[at + 3];
}

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    velmfuzz::Put("/v/f", "data");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    const std::string bytes((const char *)data, size);
    velmfuzz::Put("/v/._f", bytes);
    const std::string src = velmfuzz::Path("/v/._f"), dst = velmfuzz::Path("/v/res");
    unlink(dst.c_str());
    int rc = EACopyAdouble(src.c_str(), dst.c_str(), VELM_EA_ADCOPY_FROM_AD);
    struct stat st;
    bool exists = stat(dst.c_str(), &st) == 0;
    if (rc < 0) {
        FUZZ_CHECK(!exists, "a failed copy left its destination");
    } else if (exists) {
        std::string out = velmtest::ReadHostFile(dst);
        FUZZ_CHECK(out.size() >= 82, "companion shorter than its header");
        FUZZ_CHECK(Be32(out, 4) == VELM_AD_VERSION2 && out[24] == 0 && out[25] == 2, "header");
        FUZZ_CHECK(Be32(out, 26) == 9 && Be32(out, 30) == 50 && Be32(out, 34) == 32, "FinderInfo descriptor");
        FUZZ_CHECK(Be32(out, 38) == 2 && Be32(out, 42) == 82, "fork descriptor");
        FUZZ_CHECK(out.size() == 82 + (size_t)Be32(out, 46), "fork length");
    }
    VELMEACheckAdFile(src.c_str());
    // The same bytes as an old resource file of /v/f.
    velmfuzz::Put("/v/@eaDir/f/VELM:Resource", bytes);
    unlink(velmfuzz::Path("/v/@eaDir/f@VelmResource").c_str());
    VELMEAUpgrade(velmfuzz::Path("/v/f").c_str(), VELM_EA_RESOURCE);
    return 0;
}
