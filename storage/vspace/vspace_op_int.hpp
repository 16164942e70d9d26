// Internal helpers of the virtual-space layer operations.
#ifndef VELM_VSPACE_OP_INT_HPP
#define VELM_VSPACE_OP_INT_HPP

#include <functional>

#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace velm {

/* The implementation table in use (rows bottom up, ended by a row of type 0). */
const VSPACE_IMPLEMENT *VSpaceImplementTable();

/* Puts another table in place of the built-in one (tests); null puts the built-in one back. */
void VSpaceImplementInstall(const VSPACE_IMPLEMENT *pTable);

/* Number of rows of the table in use; row i counts from the bottom. */
int VSpaceRowCount();
const VSPACE_IMPLEMENT *VSpaceRowAt(int i);
/* Index of the row of a type, -1 when none. */
int VSpaceRowIndex(int type);

/* The row of a type, or null with 0xBC00 (logged). */
const VSPACE_IMPLEMENT *VSpaceRowOrError(int type);
/* The index of the row of a type, or -1 with 0xBC00 (logged). */
int VSpaceTargetIndex(int type);

/* Questions to a row whose slot may be empty: an empty IsSupport or CanDo answers no, an
 * empty ConfGet gives no list, an empty ConfSearch finds nothing. */
bool VSpaceRowSupported(const VSPACE_IMPLEMENT *pRow);
bool VSpaceRowCanDo(const VSPACE_IMPLEMENT *pRow, int spaceType, void *pConf, int action, int flags);
void *VSpaceRowConfGet(const VSPACE_IMPLEMENT *pRow);
/* The configuration ConfSearch finds in the list for the space, or null. */
void *VSpaceRowConfFind(const VSPACE_IMPLEMENT *pRow, SPACE_INFO *pSpace, void *pConfs);
void VSpaceRowConfFree(const VSPACE_IMPLEMENT *pRow, void *pConfs);

/* Copies a device into a caller buffer; -1 with 0x0D00 (logged) when it does not fit,
 * never cut. */
int VSpaceOut(const char *szDevice, char *szOut, int cbOut);

/* Sets the map's "SPACE" and "REFERENCE" from the space and the row's name to the device. */
int VSpaceMapLayerSet(PVLIB_SZHASH *ppMap, const SPACE_INFO *pSpace, const char *szName, const char *szDevice);

/* Calls a Create or Load slot with a cleared device buffer (see VSPACE_OP_CALL); a device
 * left without an end counts as a failure. */
int VSpaceDevOp(int (*pfn)(VSPACE_OP_INPUT *, char *), VSPACE_OP_INPUT *pIn, char szDev[VSPACE_DEV_MAX]);

/* Told of each layer a reload walk loaded again, with the device its Load gave. */
using VSpaceLoadedFn = std::function<void(const char *szName, const char *szDevice)>;

/* Loads the layers of the map above row target again, bottom up, starting on the device in
 * szCurrent, which follows the device reached (also when a load fails); -1 on failure. */
int VSpaceReloadWalk(int target, SPACE_INFO *pSpace, const VLIB_SZHASH *pMap, char szCurrent[VSPACE_DEV_MAX],
                     const VSpaceLoadedFn &loaded);

/* The end of a create or delete: the layers above go back on whatever now stands on top,
 * whether the step worked (rc 0) or not; after a step that worked, a layer that came back on
 * another device is recorded under it in the map and the status file. The device reached goes
 * to the caller's output and the space's layer fields are filled. The result is rc, or -1
 * (0x8100) when the reload or its record failed. */
int VSpaceReloadAndFinish(int type, const char *szTop, const char *szUuid, SPACE_INFO *pSpace,
                          PVLIB_SZHASH *ppMap, int rc, char *szOut, int cbOut);

/* Reads the space's UUID and layer map for a public operation; -1 (logged) on failure. */
int VSpaceInputGet(SPACE_INFO *pSpace, char **pszUuid, PVLIB_SZHASH *ppMap);

/* Runs a public operation's step(uuid, &map) with the space's UUID and layer map, freed
 * afterwards. */
template <typename Step>
int VSpaceWithInput(SPACE_INFO *pSpace, Step step)
{
    char *uuid = nullptr;
    PVLIB_SZHASH map = nullptr;
    if (VSpaceInputGet(pSpace, &uuid, &map) < 0)
        return -1;
    int rc = step(uuid, &map);
    VELMVSpaceCommonInputFree(uuid, map);
    return rc;
}

}  // namespace velm

/* Calls an operation slot of a row. An empty slot is never called: it counts as result
 * VSPACE_OP_MISSING with 0xBC00. Before a call the error record is set to 0x8100, so a
 * failing operation that records nothing of its own leaves that. */
/* Logs "Bad Parameters" and sets 0x0D00; gives -1. */
#define VSPACE_BAD_PARAMS() (VLOG_ERR("Bad Parameters"), VLIB_ERR(VLIB_ERR_BAD_PARAM), -1)

#define VSPACE_OP_CALL(row, slot, ...)                                                   \
    ((row)->slot ? (VLIB_ERR(VSPACE_ERR_STEP), (row)->slot(__VA_ARGS__))                  \
                 : (VLIB_ERR(VSPACE_ERR_NO_IMPLEMENT), VSPACE_OP_MISSING))

#endif
