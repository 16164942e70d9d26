// The SMS notification password moves from the older scrambled form to the current one.
#include <string.h>

#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

int UpdateSMSPassReEncrypt(void)
{
    char szOld[4095] = {0};
    char szNew[4095] = {0};
    std::string conf = vlib::rooted(steps::kSmsConf);
    // A missing file, section or key has nothing to convert; a file that cannot be read fails.
    if (steps::files::Unreadable(steps::kSmsConf)) {
        STEP_ERR("Failed to read %s [%m]", steps::kSmsConf);
        return -1;
    }
    if (VLIBCFileGetSectionValue(conf.c_str(), "velmsms", "passwd", szOld, sizeof(szOld)) < 0)
        return 0;
    // The section reader cuts a long value: a full buffer may hold only part of it.
    if (strlen(szOld) >= sizeof(szOld) - 1) {
        STEP_ERR("passwd of [velmsms] in %s is too long", conf.c_str());
        return -1;
    }
    if (steps::PassOldToCurrent(szOld, szNew, sizeof(szNew)) < 0)
        return -1;
    if (VLIBCFileSetSectionValue(conf.c_str(), "velmsms", "passwd", szNew, steps::kKvForm) < 0) {
        STEP_ERR("VLIBCFileSetSectionValue failed[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}
