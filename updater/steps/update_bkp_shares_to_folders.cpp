// The backup tasks of the local, network and S3 backups name folders instead of shares.
#include "step_log.hpp"
#include "updt/steps.h"

int UpdateBkpSharesToFolders(void)
{
    static const struct {
        const char *conf;
        const char *failure;
    } kFiles[] = {
        {"/etc/velmlocalbkp.conf", "UpdateLocalBkpConf"},
        {"/etc/velmnetbkp.conf", "UpdateNetBkpConf"},
        {"/etc/velmnetbkps3.conf", "UpdateS3BkpConf"},
    };
    for (const auto &f : kFiles) {
        if (UpdateBkpConf(vlib::rooted(f.conf).c_str()) < 0) {
            STEP_ERR("Failed to %s", f.failure);
            return -1;
        }
    }
    return 0;
}
