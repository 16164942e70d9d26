/* Storage spaces: the action locks that serialize storage actions between processes, and
 * the family's working folder /tmp/space. */
#ifndef VELM_SPACE_META_H
#define VELM_SPACE_META_H

#ifdef __cplusplus
extern "C" {
#endif

/* SPACE_LOCK_TYPE: one bit names one action lock. */
#define SPACE_LOCK_BATCH                   1
#define SPACE_LOCK_LVM_VG                  2
#define SPACE_LOCK_ISCSI_PROGRESS          4
#define SPACE_LOCK_ISCSI_LUN_CONF          8
#define SPACE_LOCK_ISCSI_TRG_CONF          16
#define SPACE_LOCK_ISCSI_MAPPING_CONF      32
#define SPACE_LOCK_ISCSI_ACL_CONF          64
#define SPACE_LOCK_SERVICE                 128
#define SPACE_LOCK_LUNBKPFILE_CONF         256
#define SPACE_LOCK_ISCSI_FAMILY_CONF       512
#define SPACE_LOCK_ISCSI_SNAPSHOT_PROGRESS 1024
typedef int SPACE_LOCK_TYPE;

#define SPACE_TMP_FOLDER  "/tmp/space"
#define SPACE_LOCK_FOLDER "/tmp/space/lock"

/* Takes the lock of one bit, waiting up to timeout seconds (-1: without limit, 0: one try).
 * Returns the semaphore id to hand to VELMSpaceUnlock, or -1 (0x2E00 when the time passed,
 * 0x0D00 for a bit that names no lock). */
int VELMSpaceLock(int lockBit, int timeout);
/* Gives a lock back; a negative id only records 0x0D00. */
void VELMSpaceUnlock(int semId);
/* Makes /tmp/space (0755) when missing; 0 when it is a folder of this user that others
 * cannot write, -1 otherwise. */
int VELMSpaceTmpFolderCreate(void);

#ifdef __cplusplus
}
#endif

#endif
