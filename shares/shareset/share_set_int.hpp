// The working state of one share change and its steps (share_set_*.cpp).
#ifndef VELM_SHARES_SHARESET_SHARE_SET_INT_HPP
#define VELM_SHARES_SHARESET_SHARE_SET_INT_HPP

#include <string>

#include "shareset_int.hpp"
#include "velm/copy.h"

namespace velm::shareset {

struct ShareChange {
    const char *szOldName = nullptr;
    PVELMSHARE pReq = nullptr;
    const VELMCOPYARGS *pArgs = nullptr;
    PVELMSHAREDB pDb = nullptr;  /* open while the change runs (reopened on the way); closed here */
    SharePlaces *places = nullptr;  /* the change it runs in: its acts are recorded there */
    RecordHolder oldDb;        /* the old record as the open database holds it */
    int step = VELM_SHARE_MOVE_TO_TMP;
    std::string src;           /* where the data comes from */
    std::string bkp;           /* the "_bkp" folder of an encryption */
    bool sameVolRename = false;
    bool dataMoved = false;
    bool decrypt = false;
    bool mountInside = false;
    bool noData = false;
    bool lockedOut = false;    /* a lock-out record stands in the database */
    bool stored = false;       /* the request stands in the database */
    bool oldDataGone = false;  /* the old place no longer holds the whole data */
    bool relocked = false;     /* an unlocked share locked for its new path */
    ShareChange() = default;
    ShareChange(const ShareChange &) = delete;
    ShareChange &operator=(const ShareChange &) = delete;
    ~ShareChange()
    {
        if (pDb)
            VELMShareDBClose(pDb);
    }
};

/* The change of an existing share (steps under the lock up to the data completion). 0 / -1. */
int ShareChangeRun(ShareChange &c);
/* The data put in its new place, its move recorded first (SharePlaces::DataMoveMark). 0 / -1. */
int ShareDataComplete(ShareChange &c, SharePlaces &places);
/* Puts the old record back after a failed change (or keeps the new one once the old place
 * no longer holds the data), and smb.conf with it; the "@tmp" copy of a move is dropped.
 * The acts outside the files (SharePlaces) are put back by the change itself. */
void ShareChangeUndo(ShareChange &c);
/* An encrypted share locked for a new path, mounted there again with the passphrase its key
 * file holds (automatic mounting); it stays locked when that fails (logged). */
void ShareStoreRemount(const char *szName);
/* The service link follows the share (a failure is logged). */
void ShareServiceFollow(const ShareChange &c);
/* The share map and the Time Machine setting follow the share (oldName null: a new share).
 * A map that cannot follow fails the change: the share would come back from it under its
 * old form. 0 / -1. */
int ShareMapsFollow(const char *szOldName, const VELMSHARE &share);
/* The settings that name the share follow its new name. 0 / -1. */
int ShareSettingsFollow(const ShareChange &c);
/* The creation of a new share under the lock. 0 / -1. */
int ShareCreateRun(PVELMSHAREDB pDb, PVELMSHARE pReq);

}  // namespace velm::shareset

#endif
