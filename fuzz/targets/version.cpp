// The version records: the patch's VERSION file, the installed system's VERSION and
// model identity, the version rules over both, and the dotted version comparison.
// Input: patch VERSION, system VERSION, system velminfo.conf, then two version texts.
// Invariants: a record read is valid (build number set, version code as its parts
// give it, the model identity a terminated text); the comparison is antisymmetric and
// a text equals itself.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "updt/status.h"
#include "updt/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 5);
    UPDTTruncateUpdateLog();
    velmfuzz::Put("/volume1/upd@te/VERSION", parts[0]);
    velmfuzz::Put("/tmpRoot/etc.defaults/VERSION", parts[1]);
    velmfuzz::Put("/tmpRoot/etc.defaults/velminfo.conf", parts[2]);

    PATCHVERSIONINFO patch;
    memset(&patch, 0x5A, sizeof(patch));
    int code = 0;
    int patchRc = UPDTReadPatchVersion(velmfuzz::Path("/volume1/upd@te").c_str(), &patch, &code);
    if (patchRc == 0) {
        FUZZ_CHECK(memchr(patch.unique, 0, sizeof(patch.unique)) != nullptr, "patch unique");
        FUZZ_CHECK(patch.buildnumber != 0 && patch.versioncode > 99, "patch record invalid");
        FUZZ_CHECK(patch.versioncode == patch.majorversion * 100 + patch.minorversion % 100,
                   "patch version code");
    } else {
        FUZZ_CHECK(code == UPDT_EXIT_READ_PATCH_VER || code == UPDT_EXIT_READ_PATCH_MOD,
                   "patch read code " + std::to_string(code));
    }

    SYSVERSIONINFO sys;
    memset(&sys, 0x5A, sizeof(sys));
    code = 0;
    int sysRc = UPDTReadSystemVersion("/tmpRoot", &sys, &code);
    if (sysRc == 0) {
        FUZZ_CHECK(memchr(sys.unique, 0, sizeof(sys.unique)) != nullptr, "system unique");
        FUZZ_CHECK(sys.buildnumber != 0 && sys.versioncode > 99, "system record invalid");
    } else {
        FUZZ_CHECK(code == UPDT_EXIT_READ_VER || code == UPDT_EXIT_READ_MOD,
                   "system read code " + std::to_string(code));
    }

    if (patchRc == 0 && sysRc == 0) {
        for (int net = 0; net < 2; net++) {
            for (int equal = 0; equal < 2; equal++) {
                code = 0;
                int rc = UPDTCheckVersion(&sys, &patch, net, equal, &code);
                FUZZ_CHECK(rc == 0 || code == UPDT_EXIT_VERSION || code == UPDT_EXIT_PATCH ||
                               code == UPDT_EXIT_UPDATE_UNKNOWN,
                           "check code " + std::to_string(code));
                if (rc == 0)
                    FUZZ_CHECK(equal ? patch.buildnumber >= sys.buildnumber
                                     : patch.buildnumber > sys.buildnumber,
                               "accepted an older build");
            }
        }
    }

    const char *a = parts[3].c_str(), *b = parts[4].c_str();
    int ab = UPDTCompareVersionString(a, b), ba = UPDTCompareVersionString(b, a);
    FUZZ_CHECK(ab == -ba, std::string("compare [") + a + "] [" + b + "]");
    FUZZ_CHECK(UPDTCompareVersionString(a, a) == 0, std::string("compare [") + a + "] itself");
    return 0;
}
