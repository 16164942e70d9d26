// What the warning-level rotation changes: the six levels.
#include <string>

#include "step_log.hpp"
#include "step_state.hpp"
#include "updt/steps.h"

// Joins the present values into one text, from which steps::StateOf fills szState; a key that
// cannot be added ends it with -1.
int UpdateDiskWarningPercentState(char *szState, int cbState)
{
    // The order is fixed because the rotation only permutes values: 10, 20, 30 become 20, 30, 10.
    static const char *const kLevels[] = {
        "usb_disk_warning_percent",      "sdcard_warning_percent",
        "esata_disk_warning_percent",    "usb_partition_warning_percent",
        "sdcard_partition_warning_percent", "esata_partition_warning_percent",
    };
    std::string text;
    for (const char *key : kLevels)
        if (!steps::AppendKeyState(steps::kInfoConf, key, text))
            return -1;
    return steps::StateOf(text, szState, cbState);
}
