// The retired SMS provider "Orange" gives way to "clickatell".
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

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
    static const char *const kReset[][2] = {
        {"sms_enable", "no"}, {"server", "clickatell"}, {"user", ""}, {"passwd", ""}};
    for (const auto &kv : kReset) {
        if (VLIBCFileSetSectionValue(conf.c_str(), "velmsms", kv[0], kv[1],
                                     "\t%s=\"%s\"\n") < 0) {
            STEP_ERR("Failed to set section value [%s] from %s in %s[0x%04X %s:%d]", kv[0],
                     "velmsms", steps::kSmsConf, STEP_ERR_ARGS);
            return -1;
        }
    }
    return 0;
}
