/*
 * Queues a folder record, turning a file deletion into a folder deletion and passing other modes
 * on unchanged.
 */
#include "index_int.hpp"

void VELMMediaIndexDirAdd(const char *szPath, int mode)
{
    if (mode == VELM_MINDEX_FILE_DEL)
        mode = VELM_MINDEX_DIR_DEL;
    VELMMediaIndexAddEx(szPath, nullptr, mode, nullptr, 0);
}
