/* The flash phase of an update: the patch plan over the FIS partitions, the resizing,
 * the backup, the erase-write-verify of each planned partition, the roll-back, and the
 * variant for a flash the kernel divides itself (whole-flash layout). */
#ifndef UPDT_FLASH_H
#define UPDT_FLASH_H

#include <stddef.h>
#include <stdint.h>

#include "updt/mtd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A row of the partition-name table. */
typedef struct {
    const char *name; /* FIS partition name */
    const char *dev;  /* MTD device path */
} PARTITIONDEVICE;

/* A row of the flash plan. */
typedef struct {
    const char *part;  /* FIS partition name; null or empty ends the plan */
    const char *file;  /* image file in the patch directory */
    uint32_t start;    /* flash address of the partition */
    uint32_t datalen;  /* bytes of image data */
    uint32_t size;     /* partition size in bytes */
    int balance;       /* erase blocks beyond the image's needs (negative: missing) */
    int delta;         /* erase blocks gained (positive) or given (negative) by the resizing */
    int fneedupdate;   /* 1: written, and restored after a failure */
    int flag;
} PATCHINFO;

#define UPDT_PATCHINFO_MAX 16
#define UPDT_BANTAM_ROWS 6
#define UPDT_MSYS_ROWS 8
/* The backup folder in the patch directory; one "mtd_<name>" file per partition. */
#define UPDT_BACKUP_DIR "v@sgoi"
#define UPDT_WRITE_CHUNK 16384
#define UPDT_VERIFY_CHUNK 8192
#define UPDT_FLASH_ATTEMPTS 3
/* The whole-flash layout: erase blocks of 16384 bytes, 967 of them. */
#define UPDT_MSYS_ERASE_BLOCK 16384
#define UPDT_MSYS_BLOCKS 967

extern PATCHINFO gPatchInfo[UPDT_PATCHINFO_MAX];
extern int gPatchInfoCount;
extern PARTITIONDEVICE gPartitionDevice[UPDT_PATCHINFO_MAX];
/* Erase block size of the FIS directory's device, set by the plan. */
extern uint32_t gEraseBlockSize;
/* Progress of the write and verify: each planned byte counts twice (written, read back). */
extern uint64_t gullFlashBytesTotal;
extern uint64_t gullFlashBytesDone;

/* The static rows of the board's layout (six partitions) and of the whole-flash one. */
extern const PATCHINFO gBantamPatchInfo[UPDT_BANTAM_ROWS];
extern const PARTITIONDEVICE gBantamPartitionDevice[UPDT_BANTAM_ROWS + 1];
extern const PATCHINFO gMSysPatchInfo[UPDT_MSYS_ROWS];
extern const PARTITIONDEVICE gMSysPartitionDevice[UPDT_MSYS_ROWS + 1];

/* Copies a layout's static rows into gPatchInfo (the next row empty) and its devices with
 * their terminator into gPartitionDevice, and sets gPatchInfoCount. */
void UPDTLoadBantamLayout(void);
void UPDTLoadMSysLayout(void);

/* The plan. */
const char *SzUPDTGetDeviceByName(const char *szName);
int GetIdxByName(const char *szName, const FIS_DIR_ENTRY *pFis, int count);
int UPDTInitPatchInfo(const FIS_DIR_ENTRY *pFis, int count);
void UPDTSetPatchInfoFromFIS(PATCHINFO *pRow, const FIS_DIR_ENTRY *pFis);
/* cksum of szPath: the CRC and the byte count as texts (each buffer 16 bytes). */
int UPDTGetChecksum(const char *szPath, char *szCrc, char *szLength);
int UPDTHasNegativeBalance(const PATCHINFO *pRows, int count);
int UPDTIsFixedPartition(const char *szName);
int ErrUPDTAdjustPartitionSize(PATCHINFO *pRows, int count);

/* Writing the plan. */
int UPDTExecute(const char *szCmd);
int UPDTBackupOldPartition(const FIS_DIR_ENTRY *pFis, int count);
int UPDTDoPatch(const FIS_DIR_ENTRY *pFis, int count);
int UPDTRollBack(const FIS_DIR_ENTRY *pFis, int count);
/* When the record on the system partition says an earlier run was cut off while it wrote
 * the flash (or after it, before the update could no longer go back): when that run had
 * begun to place the new system and a start has since installed it (the installed version
 * is no longer the one recorded), the record goes and the flash stays: 0. Otherwise what
 * that run changed after the flash (the relocation, the migration copy) is undone, then the
 * backup it names is checked against the digests it was marked complete with and the
 * partitions that run planned are put back as the backup holds them; when the backup is
 * gone or unsound but the patch holds the very images the record planned, the write is
 * completed instead. Then the record goes: 1. 0 when no write is under way; -2 when the
 * record is unreadable, or its backup is missing, unreadable or altered and the images do
 * not match (nothing written, "extramsg" set); -1 when the flash cannot be put back. */
int UPDTRestoreKeptBackup(void);
/* Undoes what the record of the write under way notes after the flash write (the relocation
 * and the migration copy): 0 (also without a record), -1 when it cannot. */
int UPDTUndoRecordedSteps(void);
/* Notes in the record of a flash write under way, durably, that the run now places the
 * system archive and the packages on the volume (a path of this machine): a later put-back
 * of the flash takes them away again. 0 (also when no write is recorded) or -1. */
int UPDTRecordPlacement(const char *szVolume);
/* Removes the record of a flash write under way, durably (the update can no longer go
 * back); 0 or -1. */
int UPDTClearFlashRecord(void);
/* Removes the backup folder of the patch directory (only the files this system wrote in it)
 * and syncs the patch directory; 0 or -1. */
int UPDTRemoveBackup(void);
int UPDTCopyFile(const char *szSrc, const char *szDst, int64_t llLength, size_t cbChunk);
int UPDTVerifyFile(const char *szSrc, const char *szDst, int64_t llLength, size_t cbChunk);

/* The whole-flash variant ("/dev/mtd0" to "/dev/mtd7"). */
int UPDTMSysGetPartitionInfo(FIS_DIR_ENTRY *pRecs);
int UPDTMSysInitPatchInfo(const FIS_DIR_ENTRY *pRecs, int count);
int UPDTMSysFormat(const uint32_t *pBlocks, int count);
int UPDTMSysDoPatch(const FIS_DIR_ENTRY *pRecs, int count, int *pfRepartitioned);
int UPDTMSysRollBack(const FIS_DIR_ENTRY *pRecs, int count, int fRepartitioned);

#ifdef __cplusplus
}
#endif

#endif
