// The retired SMS provider "Orange" gives way to "clickatell".
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

// Drops the "Orange" section from the SMS settings, then resets the account in "velmsms" if its
// server is still "Orange"; any other server is left as it is and counts as success. The section
// is loaded into a hash, four keys are changed there, and the hash is written back in one call.
int UpdateSMSProvider(void)
{
    std::string conf = vlib::rooted(steps::kSmsConf);
    if (VLIBCFileRemoveSection(conf.c_str(), "Orange") < 0) {
        STEP_ERR("Failed to remove section [%s] from %s[0x%04X %s:%d]", "Orange",
                 steps::kSmsConf, STEP_ERR_ARGS);
        return -1;
    }
    char szServer[64] = {0};
    if (VLIBCFileGetSectionValue(conf.c_str(), "velmsms", "server", szServer, sizeof(szServer)) <
        0) {
        STEP_ERR("Failed to get section value [%s] from %s in %s[0x%04X %s:%d]", "server",
                 "velmsms", steps::kSmsConf, STEP_ERR_ARGS);
        return -1;
    }
    if (std::string(szServer) != "Orange")
        return 0;
    // The four keys change in one rewrite of the section: a failure leaves all of them.
    static const char *const kReset[][2] = {
        {"sms_enable", "no"}, {"server", "clickatell"}, {"user", ""}, {"passwd", ""}};
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    // No hash, or a section read that gives 0 or less, ends in -1, and the edits and the write are
    // then skipped.
    int ret = pHash && VLIBCFileGetSection(conf.c_str(), "velmsms", &pHash) > 0 ? 0 : -1;
    for (const auto &kv : kReset) {
        if (ret == 0 && VLIBCSzHashSetValue(&pHash, kv[0], kv[1]) < 0)
            ret = -1;
    }
    if (ret == 0 && VLIBCFileSetSection(conf.c_str(), "velmsms", nullptr, pHash,
                                        "\t%s=\"%s\"\n") != 1)
        ret = -1;
    if (ret < 0)
        STEP_ERR("Failed to set section value [%s] from %s in %s[0x%04X %s:%d]", kReset[0][0],
                 "velmsms", steps::kSmsConf, STEP_ERR_ARGS);
    // The errors above only set ret, so the hash is freed on both outcomes.
    if (pHash)
        VLIBCSzHashFree(pHash);
    return ret;
}
