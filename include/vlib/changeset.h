/* A change of several files that ends all old or all new: each new content staged beside its
 * target and synced, the old file kept under a second name until the change commits, every
 * act journaled first, so that a failure or a cut-off is put back from the journal (the road
 * in full: docs/CORE.md, "The change set"). */
#ifndef VLIB_CHANGESET_H
#define VLIB_CHANGESET_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VLIB_CHANGE_SET VLIB_CHANGE_SET;

/* Takes lockRequest (a VLIBCFileLock request; 0 takes none) with timeoutSec for the whole
 * change, puts back what an earlier change cut off at szJournal left, and starts the
 * journal (a new file; its folder must exist). The set, or null with the error record set
 * (0x0400 lock busy, 0x0900, 0x0B00, 0x4000 an unreadable earlier journal, 0x0200). */
VLIB_CHANGE_SET *VLIBCChangeSetBegin(const char *szJournal, unsigned int lockRequest,
                                     int timeoutSec);

/* Writes the new content of szTarget (a regular file or none) to a temporary file beside
 * it and syncs it; the target is not touched before VLIBCChangeSetApply. mode < 0 keeps
 * the old file's mode (0644 for a new file); the owner is the old file's (the caller's for
 * a new one). A target staged again replaces its earlier new content. 0 / -1. */
int VLIBCChangeSetStage(VLIB_CHANGE_SET *pSet, const char *szTarget, const void *pData,
                        size_t cbData, int mode);

/* Puts every staged file in place (the old file kept) and syncs their folders. A target
 * changed by someone else since it was staged fails the change (0x2800). 0 / -1. */
int VLIBCChangeSetApply(VLIB_CHANGE_SET *pSet);

/* Keeps every new file (applying what is still staged), drops the old ones, ends the
 * journal, releases the lock and frees the set. -1 when the change could not be recorded
 * as made: it is then put back whole. */
int VLIBCChangeSetCommit(VLIB_CHANGE_SET *pSet);

/* Puts every file back as it was before VLIBCChangeSetBegin, releases the lock and frees
 * the set (null: nothing to do). -1 when something could not be put back: the journal
 * then stays for VLIBCChangeSetRecover. */
int VLIBCChangeSetAbort(VLIB_CHANGE_SET *pSet);

/* Under lockRequest, finishes what a change cut off at szJournal left: a change recorded
 * as made keeps its new files, any other is put back. 1 done, 0 no journal, -1 (the
 * journal stays). */
int VLIBCChangeSetRecover(const char *szJournal, unsigned int lockRequest, int timeoutSec);

/* While the set is open, a rewrite of szTarget (the path as the writer names it) by the
 * library's file writers (whole-file, key-value and section rewrites) is one change of the
 * set: staged, put in place at once and put back with the rest. A rewrite after the set
 * failed fails. 0 / -1. */
int VLIBCChangeSetRoute(VLIB_CHANGE_SET *pSet, const char *szTarget);

/* After any failure of Stage, Apply or a key change the set is put back whole at once and
 * refuses further changes: end it with VLIBCChangeSetAbort. */

#ifdef __cplusplus
}
#endif

#endif
