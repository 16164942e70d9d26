/*
 * Changes the reference, the RAID UUID or both for a space and its layers. The request is checked
 * and permission asked for, then the layers are changed, the space's line in the status file is
 * rewritten, and last the SPACE_INFO in memory is brought up to date. The old UUID is needed to
 * find the existing line, so it is passed along separately from the new one in the request.
 */
#include <stdio.h>
#include <string.h>

#include "velm/raid.h"
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

namespace {

bool RequestOk(const VSPACE_CHANGE_REQ *pReq)
{
    // A request without flags asks for no change and counts as a bad parameter.
    if (!pReq || !pReq->pSpace || pReq->flags == 0)
        return false;
    // The new text must fit its field with the closing zero, so the later snprintf cannot cut it.
    // An empty reference is accepted, unlike an empty UUID below.
    if ((pReq->flags & VSPACE_CHANGE_REFERENCE) &&
        (!pReq->szNewReference || strlen(pReq->szNewReference) >= sizeof(pReq->pSpace->szReference)))
        return false;
    if ((pReq->flags & VSPACE_CHANGE_RAID_UUID) &&
        (!pReq->szNewRaidUUID || !pReq->szNewRaidUUID[0] ||
         strlen(pReq->szNewRaidUUID) >= sizeof(((RAID_INFO *)nullptr)->szUUID)))
        return false;
    return true;
}

void Notify(const VSPACE_CHANGE_REQ *pReq, int event)
{
    SPACE_PROGRESS progress{event, nullptr, nullptr};
    pReq->pfnCallback(&progress);
}

/* Writes the map under the space's new RAID UUID and only then removes the line of the old
 * one, or rewrites it under the old one. */
int MapRecord(const VSPACE_CHANGE_REQ *pReq, const char *szUuid, PVLIB_SZHASH *ppMap)
{
    // The reference goes into the map before any line is written, so that both ways of writing
    // below include it.
    if ((pReq->flags & VSPACE_CHANGE_REFERENCE) &&
        VLIBCSzHashSetValue(ppMap, "REFERENCE", pReq->szNewReference) < 0)
        return -1;
    const char *old = velm::VSpaceLineKey(szUuid, *ppMap);
    // With the UUID unchanged the line is rewritten in place, and a space without a line has
    // nothing to record.
    if (!(pReq->flags & VSPACE_CHANGE_RAID_UUID))
        return old ? VELMVSpaceLayerSet(old, *ppMap) : 0;
    // Writing before deleting means that a failure in between leaves two lines rather than none.
    if (VELMVSpaceLayerSet(pReq->szNewRaidUUID, *ppMap) < 0)
        return -1;
    // When both UUIDs are equal the delete would remove the line just written.
    if (old && strcmp(old, pReq->szNewRaidUUID) != 0 && VELMVSpaceLayerDelete(old, 1) < 0)
        return -1;
    return 0;
}

void RecordChange(const VSPACE_CHANGE_REQ *pReq)
{
    SPACE_INFO *space = pReq->pSpace;
    if (pReq->flags & VSPACE_CHANGE_RAID_UUID) {
        // The UUID is stored in the first RAID of the list. If there is none, this is logged and
        // the result of the call does not change.
        if (space->pRaidList && space->pRaidList->pInfo)
            snprintf(space->pRaidList->pInfo->szUUID, sizeof(space->pRaidList->pInfo->szUUID), "%s",
                     pReq->szNewRaidUUID);
        else
            VLOG_ERR("Not found RAID. Failed to change RAID UUID [%s] of space [%s]", pReq->szNewRaidUUID,
                     space->szPath);
    }
    if (pReq->flags & VSPACE_CHANGE_REFERENCE)
        snprintf(space->szReference, sizeof(space->szReference), "%s", pReq->szNewReference);
}

int ChangeAll(const VSPACE_CHANGE_REQ *pReq, const char *szUuid, PVLIB_SZHASH *ppMap)
{
    int mask = 0;
    // The mask tells VSpaceChange which layers the space has, so without it nothing is touched.
    if (VELMVSpaceLayerNumGet(pReq->pSpace, &mask) < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        return -1;
    }
    int rc = VSpaceChange(pReq->pSpace, pReq->flags, pReq->szNewReference, szUuid, pReq->szNewRaidUUID, mask);
    // The record is written even when the change failed; rc keeps that failure, and a failed
    // record turns a success into -1.
    if (MapRecord(pReq, szUuid, ppMap) < 0) {
        VLOG_ERR("Failed to record the layers of space [%s] [0x%04X %s:%d]", pReq->pSpace->szPath, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        rc = -1;
    }
    // This comes after the last use of the space by the steps above, which therefore still see its
    // old reference and UUID.
    RecordChange(pReq);
    if (rc < 0)
        VLIB_ERR(VSPACE_ERR_STEP);
    return rc;
}

}  // namespace

int VELMVSpaceChangeAll(VSPACE_CHANGE_REQ *pReq)
{
    if (!RequestOk(pReq)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int notify = 0;
    // Any answer but 1 stops the call, which covers both the refusal (0) and the failure (-1).
    if (VELMVSpaceCanDo(pReq->pSpace, VSPACE_ACTION_CHANGE_ALL, VSPACE_TYPE_ALL, &notify) != 1)
        return -1;
    return velm::VSpaceWithInput(pReq->pSpace, [&](const char *uuid, PVLIB_SZHASH *ppMap) {
        bool events = notify && pReq->pfnCallback;
        if (events) {
            Notify(pReq, SPACE_PROGRESS_CHANGE_BEGIN);
            Notify(pReq, SPACE_PROGRESS_MIGRATE_BEGIN);
        }
        int rc = ChangeAll(pReq, uuid, ppMap);
        if (events) {
            Notify(pReq, SPACE_PROGRESS_MIGRATE_END);
            Notify(pReq, SPACE_PROGRESS_CHANGE_END);
        }
        return rc;
    });
}
