/* Placing the system archive, the packages and the index archive on the data volume,
 * and the copy of the boot files kept on the system partition for a system migration. */
#ifndef UPDT_RELOCATE_H
#define UPDT_RELOCATE_H

#include <stddef.h>

#include "updt/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_HDA1_ARCHIVE "hda1.tgz"
#define UPDT_VOL_UPGRADE_TAR "VelmUpgrade.tar"
#define UPDT_VOL_UPGRADE_TGZ "VelmUpgrade.tar.gz"
#define UPDT_VOL_PACKAGES "VelmUpgradePackages"
#define UPDT_VOL_INDEXDB "VelmUpgradeIndexdb.tgz"
/* The folder of the volume that holds the tools of a group install ("sbin/lvm" ...). */
#define UPDT_VOL_TOOLS "VelmUpgradeTools"
#define UPDT_GROUP_INSTALL_LOCK "/tmp/lock.grinst"
#define UPDT_MIGRATION_DIR "/.velm/patch"

/* Decompresses (fDecompress, or when the volume has room) or moves "hda1.tgz" of the patch
 * directory ("." for the current one) onto the volume, then moves "packages" and
 * "indexdb.tgz" there: UPDTStageHda1AndPackages, UPDTPlaceStaged and UPDTFinishPlacement
 * in one. 0, or -1 after giving the patch directory back what it took and the volume what
 * stood there. */
int UPDTMoveHda1AndPackages(const char *szPatchDir, const char *szVolume,
                            const PATCHVERSIONINFO *pVersion, int fDecompress);

/* The first half of the relocation: everything is made or moved into a new folder of the
 * run's own on the volume (its name into szStage, noted in the record of a flash write
 * under way before anything goes into it) and synced there; nothing stands at the names
 * the next start looks for yet. Folders such a run left on the volume before are removed
 * first. 0, or -1 after undoing what it did (UPDTUndoPlacement). */
int UPDTStageHda1AndPackages(const char *szPatchDir, const char *szVolume,
                             const PATCHVERSIONINFO *pVersion, int fDecompress, char *szStage,
                             size_t cbStage);
/* The second half: each staged entry takes its name in one step (in exchange with what
 * stands there, which then goes aside into the stage folder), the system archive last; no
 * moment leaves a name free for another user to fill. 0 or -1. */
int UPDTPlaceStaged(const char *szVolume, const char *szStage);
/* Undoes a relocation, staged or placed in part or whole: what it took from the patch
 * directory (szPatchDir, a path of this machine; null or gone: nowhere to give it back)
 * goes back there when the name is free, what it made is removed, what stood at the names
 * it placed goes back, and the stage folder goes; everything synced. 0 (also when there is
 * no such folder on the mounted volume) or -1 when something cannot be put back (the folder
 * is then kept), or when the volume is missing or not mounted (named by
 * UPDTUnreachableVolume). What stood at a name another entry holds now stays in the stage
 * folder, which then keeps only that (and is marked so); the undo goes on. */
int UPDTUndoPlacement(const char *szVolume, const char *szStage, const char *szPatchDir);
/* The volume (as the system names it) that an undo of this process needed and could not
 * reach, or null. */
const char *UPDTUnreachableVolume(void);
/* Once the update can no longer go back: the stage folder with what was set aside goes,
 * and the sources copied out of another file system are removed from the patch directory
 * (szPatchDir, may be null). 0 or -1 (logged). */
int UPDTFinishPlacement(const char *szVolume, const char *szStage, const char *szPatchDir);

/* Removes what a run places on the volume (a path of this machine) for the next start of
 * the system: "VelmUpgrade.tar", "VelmUpgrade.tar.gz" and "VelmUpgradePackages" (the index
 * archive stays), and syncs the volume; 0, or -1 (also when the volume is missing or not
 * mounted, named by UPDTUnreachableVolume). For the
 * records of a run that noted its volume and no stage folder. */
int UPDTRemovePlacedArchives(const char *szVolume);

/* Copies the kernel and ramdisk images, the updater and its VERSION file of the current
 * (patch) directory into "/.velm/patch" of the system partition: into a folder beside it
 * first, synced, then swapped in, the old set kept beside ("/.velm/patch.old") until
 * UPDTFinishMigrationBackup. Failures are only logged and leave the old set whole. */
void UPDTMigrationBackup(void);
/* Puts back the set the migration copy replaced (or removes the new one when there was
 * none before); 0 or -1. */
int UPDTUndoMigrationBackup(void);
/* Removes the old set kept by UPDTMigrationBackup; 0 or -1 (logged). */
int UPDTFinishMigrationBackup(void);

/* The system partition mounted on "/tmpRoot" for as long as a hold lasts: the first hold
 * mounts it, the last release unmounts it. 0 or -1. */
int UPDTHoldSystemPartition(void);
void UPDTReleaseSystemPartition(void);

#ifdef __cplusplus
}
#endif

#endif
