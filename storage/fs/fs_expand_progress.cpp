#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "velm/fs.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

// Every check counts towards the bound, whether or not the resize program runs,
// so a resize that never writes a readable percentage cannot hold the caller.
constexpr int kMaxChecks = 5;

bool ReadPercent(const std::string &file, float &percent)
{
    vlib::FilePtr fp(vlib::TmpFopen(file));
    if (!fp)
        return false;
    // A file that has no text yet reads as 0 percent, like any text that is no number.
    char text[8] = "";
    if (!fgets(text, sizeof(text), fp.get()))
        text[0] = '\0';
    double value = atof(text);
    // "nan" is no percentage either.
    if (!(value >= 0)) {
        VLOG_ERR("percent is illegal after fget and atof, progress file %s, percent=%f, errno=%m",
                 file.c_str(), value);
        return false;
    }
    percent = (float)value;
    return true;
}

}  // namespace

int VELMFSExpandProgress(const char *szDevPath, float *pPercent)
{
    if (!szDevPath || !pPercent) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char name[128];
    if (FSProgressDevNameGet(szDevPath, name, sizeof(name)) != 0)
        return -1;
    std::string file = vlib::rooted(std::string("/tmp/resize2fs.progress.") + name);
    for (int check = 0; check < kMaxChecks; ++check) {
        if (VLIBCProcIsAlive("resize2fs") == 1) {
            float percent = 0.0f;
            if (ReadPercent(file, percent)) {
                *pPercent = percent;
                return 0;
            }
        }
        if (check + 1 < kMaxChecks)
            PLATPause(1);
    }
    *pPercent = 0.0f;
    return -1;
}
