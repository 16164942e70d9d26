// Folder-based backups refresh the metadata of every folder they archived.
#include "step_log.hpp"
#include "updt/steps.h"

int UpdateFolderBkpMeta(void)
{
    if (MarkFolderBkpMeta() != 0) {
        STEP_ERR("Fail to update folder base metadata");
        return -1;
    }
    return 0;
}
