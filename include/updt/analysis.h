/* Analysis of a patch before anything is written: versions, model identity, room on
 * the system partition and on an internal volume; the system partition mount. */
#ifndef UPDT_ANALYSIS_H
#define UPDT_ANALYSIS_H

#include <stdint.h>

#include "updt/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_EXIT_MOUNT_ROOT 5
#define UPDT_EXIT_COMPANY 12
#define UPDT_EXIT_BOOTMEDIA_SPACE 16

/* Where the system partition is mounted in a network installation, the disk check
 * and the migration backup. */
#define UPDT_TMP_ROOT "/tmpRoot"

/* Runs the checks in order on the patch in gszPatchDir and fills pPatch. 0, or the exit
 * code of the first failing check (5, 6, 7, 8, 9, 10, 12, 13, 16, 20). In a network
 * installation it also checks the system on the disk and always unmounts UPDT_TMP_ROOT. */
int UPDTAnalyze(int fNetInstall, PATCHVERSIONINFO *pPatch);

/* 1 when the system partition holds llNeededKB plus 10240 KB, else 0. */
int UPDTCheckSystemPartitionSize(int64_t llNeededKB);

/* 1 when partition 1 (of ullSectors sectors) can be grown to 722862 sectors, else 0. */
int UPDTIsSystemPartitionResizeable(uint64_t ullSectors);

/* Mounts szDevPath on szDir (created when missing). 0 when it is mounted there (also
 * when it already was), else the exit status of the failing command (-1 when none). */
int UPDTMountRootPartition(const char *szDevPath, const char *szDir);

/* Forced unmount of szDir; the exit status of the unmount command. */
int UPDTUmount(const char *szDir);

#ifdef __cplusplus
}
#endif

#endif
