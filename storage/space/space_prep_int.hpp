// Private helpers of the disk preparation for spaces and of the free names.
#ifndef VELM_SPACE_PREP_INT_HPP
#define VELM_SPACE_PREP_INT_HPP

#include <stdint.h>

#include <stddef.h>

#include "velm/disk.h"
#include "velm/raid.h"
#include "velm/space_prep.h"
#include "vlib/szlist.h"

/* ---- the partition plan ---- */

/* Copies the elements with unallocated room of pSrc (count) to pDst from index at; the
 * number copied. */
int SpaceDiskSizeCopyNonEmpty(SPACE_DISK_SIZE *pDst, int at, const SPACE_DISK_SIZE *pSrc, int count);
/* The smallest nonzero unallocated room of the elements (the whole size of that disk for
 * type 3), 0 when none has room. */
uint64_t SpaceDiskSmallestUnallocGet(int type, const SPACE_DISK_SIZE *pArray, int count);
/* The size rounded down to whole cylinders and to a multiple of 32, less the reserve;
 * 0 when nothing is left. */
uint64_t SpaceDiskPartitionSizeAlign(uint64_t ullSize, uint64_t ullReserve);
int SpaceDiskLogicalPartitionPlan(const SPACE_LOGICAL_PLAN_REQ *pReq);

/* ---- the system partitions ---- */

int SpaceDiskSysPartitionCreate(const char *szDisk);
int SpaceDiskSysPartitionJoin(const char *szDisk, const DISK_PATH_INFO *pInfo, const RAID_SYSTEM_INFO *pSys);
int SpaceDiskSysPartitionCreateOnly(const char *szDisk);

/* ---- free names ---- */

/* Pushes count free "/dev/vg%d" names from the number first on. 0 / -1. */
int SpacePathUnusedVgGet(int first, int count, PVLIB_SZLIST *ppList);

namespace velm {

/* A disk given as "sdb" or "/dev/sdb" as its "/dev/" path in szBuf; false when it does
 * not fit (never cut). */
bool SpaceDevPath(const char *szDisk, char *szBuf, size_t cbBuf);

/* A new plan element with that number and size, or null (0x0200). */
SPACE_PARTITION *SpacePartitionNew(int partNo, uint64_t ullSize);

/* szFirst and szRest into szOut; a text that does not fit is refused (0x0100), never cut,
 * and szOut is left empty. 0 / -1. */
int SpaceTextPut(char *szOut, int cbOut, const char *szFirst, const char *szRest);

/* Whether every element of a plan of logical partitions is numbered 15 or below (the last
 * logical partition of these disks); logs and sets 0x0D00 when not. */
bool SpacePlanLogicalFits(const SPACE_PARTITION *pPlan);

/* Refuses disks that serve something running now: a partition or the whole disk in an md
 * array other than /dev/md0 and /dev/md1, or a physical volume of a volume group on the
 * disk. 0 when none does; -1 with 0xDA00 for a disk in use, or with the reader's code when
 * the arrays or volumes cannot be read (a disk is never taken for free on an error). */
int SpaceDisksRefuseLive(const VLIB_SZLIST *pDisks);

}  // namespace velm

#endif
