#include <new>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBCChangeSetAbort(VLIB_CHANGE_SET *pSet)
{
    if (!pSet)
        return 0;
    int rc = 0;
    // A set whose failure was put back whole has no journal left.
    if (pSet->journalFd >= 0) {
        try {
            rc = vlib::ChangeSetUndo(pSet->journal);
        } catch (const std::bad_alloc &) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            rc = -1;
        }
    }
    vlib::ChangeSetFree(pSet);
    return rc;
}
