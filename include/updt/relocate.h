/* Placing the system archive, the packages and the index archive on the data volume,
 * and the copy of the boot files kept on the system partition for a system migration. */
#ifndef UPDT_RELOCATE_H
#define UPDT_RELOCATE_H

#include "updt/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_HDA1_ARCHIVE "hda1.tgz"
#define UPDT_VOL_UPGRADE_TAR "VelmUpgrade.tar"
#define UPDT_VOL_UPGRADE_TGZ "VelmUpgrade.tar.gz"
#define UPDT_VOL_PACKAGES "VelmUpgradePackages"
#define UPDT_VOL_INDEXDB "VelmUpgradeIndexdb.tgz"
#define UPDT_GROUP_INSTALL_LOCK "/tmp/lock.grinst"
#define UPDT_MIGRATION_DIR "/.velm/patch"

/* Decompresses (fDecompress, or when the volume has room) or moves "hda1.tgz" of the patch
 * directory ("." for the current one) onto the volume, then moves "packages" and
 * "indexdb.tgz" there.
 * 0, or -1 after removing what it placed on the volume. */
int UPDTMoveHda1AndPackages(const char *szPatchDir, const char *szVolume,
                            const PATCHVERSIONINFO *pVersion, int fDecompress);

/* Removes what a run places on the volume (a path of this machine) for the next start of
 * the system: "VelmUpgrade.tar", "VelmUpgrade.tar.gz" and "VelmUpgradePackages" (the index
 * archive stays), and syncs the volume; 0 (also when the volume is gone) or -1. */
int UPDTRemovePlacedArchives(const char *szVolume);

/* Copies the kernel and ramdisk images, the updater and its VERSION file of the current
 * (patch) directory into "/.velm/patch" of the system partition. Failures are only logged. */
void UPDTMigrationBackup(void);

#ifdef __cplusplus
}
#endif

#endif
