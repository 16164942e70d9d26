/*
 * Chooses the step VLIBCBdbCursorGet takes from now on; the choice stays until set again, and the
 * database cursor does not move here.
 */
#include "vlib/bdb.h"
#include "vlib/error.h"

int VLIBCBdbCursorSetType(VLIB_BDB *pDb, int type)
{
    if (!pDb || type < VLIB_BDB_CURSOR_KEY || type > VLIB_BDB_CURSOR_PREV) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    pDb->cursorType = type;
    return 0;
}
