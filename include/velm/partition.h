/* Partitions of the system disks: the layout table and the partition reader. */
#ifndef VELM_PARTITION_H
#define VELM_PARTITION_H

#include <stdint.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layout kinds. */
#define PARTITION_KIND_PLAIN 0 /* types 0x83 (Linux) and 0x82 (swap) */
#define PARTITION_KIND_RAID  1 /* all partitions of type 0xFD (RAID member) */

typedef struct _tag_PARTITION_ENTRY {
    int64_t start;   /* -1 for partition 3: the rest of the disk */
    int64_t sectors; /* -1 for partition 3 */
    uint32_t type;
} PARTITION_ENTRY;

/* One row of the layout table; sizes and positions in 512-byte sectors. */
typedef struct _tag_PARTITION_LAYOUT {
    int version;
    int kind;
    uint64_t systemSize;
    uint64_t swapSize;
    uint64_t dataGap;
    PARTITION_ENTRY part[3];
    int buildin;
} PARTITION_LAYOUT;

#define PARTITION_LAYOUT_COUNT 11

/* The layouts of every firmware generation, in lookup order. */
extern const PARTITION_LAYOUT gPartitionLayouts[PARTITION_LAYOUT_COUNT];

/* Partition-table types. */
#define PARTITION_TABLE_NONE  1 /* no MS-DOS signature */
#define PARTITION_TABLE_MSDOS 2
#define PARTITION_TABLE_GPT   3 /* MS-DOS table with a protective entry of type 0xEE */

/* What VELMPartitionCreate makes (bits). */
#define PARTITION_CREATE_SYSTEM 1 /* the MS-DOS signature and partitions 1 and 2 */
#define PARTITION_CREATE_DATA   2 /* partition 3 */

/* What VELMPartitionClean deletes. */
#define PARTITION_CLEAN_SYSTEM 1 /* partitions 1 and 2 */
#define PARTITION_CLEAN_DATA   2 /* partitions 3 to 128 */
#define PARTITION_CLEAN_ALL    3

/* Operations of VELMPartitionExec. */
#define PARTITION_EXEC_CREATE 1

/* One partition to make. */
typedef struct _tag_PARTITION_SPEC {
    int number;
    unsigned type;       /* type byte */
    uint64_t ullGap;     /* sectors before the partition, as in the layout table */
    uint64_t ullSectors; /* 0: the rest of the disk */
} PARTITION_SPEC;

/* Sectors of partition `number` (1 and more) of a disk given as "sdb" or "/dev/sdb",
 * with its start sector and type byte stored; -1 on failure. */
int64_t RCPartitionConfigs(int number, const char *szDisk, uint64_t *pullStart, unsigned *pType);

/* 1 when partitions 1 and 2 of the disk match a row of that kind (its version stored); 0
 * when they match none or one is not there (0x2000); -1 when they cannot be listed. */
int VELMPartitionCheckLayout(const char *szDisk, int kind, int *pVersion);
/* The layout version of the running system. 0 / -1. */
int VELMPartitionVersionGet(int *pVersion);
/* The one version of every listed disk. 0 / -1 (0x0D00 for bad arguments). */
int VELMPartitionLayoutGetByDisk(PVLIB_SZLIST *ppDisks, int *pVersion);
/* The row of a version (0 stands for 7) and kind for this model, or -1. */
int VELMPartitionLayoutIndexGet(int version, int kind);
/* The sectors before the data space (partitions 1, 2 and the data gap) of a layout
 * version; any version without its own figure has 0x900000. */
uint64_t VELMPartitionReservedSectorsGet(int version);
/* PARTITION_TABLE_* of a device. 0 / -1. */
int VELMPartitionTableTypeGet(const char *szDevPath, int *pType);
/* Partitions a disk by the layout (PARTITION_CREATE_* in what). 0 / -1. */
int VELMPartitionCreate(const char *szDisk, int what, int *pVersion);
/* Logical partition number (5 and more) of the data space. 0 / -1. */
int VELMPartitionLogicalCreate(const char *szDisk, int *pVersion, int number, uint64_t ullSectors,
                               unsigned type);
/* Deletes partitions (PARTITION_CLEAN_*), then writes the MS-DOS signature. 0 / -1 (another
 * selector: 0x0D00, nothing run). */
int VELMPartitionClean(const char *szDisk, int which);
/* Writes the MS-DOS signature. 0 / -1. */
int VELMPartitionTableAdd(const char *szDisk);
int VELMPartitionExec(int op, char *szDisk, const PARTITION_SPEC *pSpec);
/* Erases the md super block of one partition. 0 / -1. */
int PartitionMdSuperblockZero(const char *szDisk, int number);
/* 1 when the disk's data partition belongs to an md array (its number stored), 0 when
 * not, -1 for a null disk. */
int VELMRaidDiskIsUsedByRaid(const char *szDisk, int *pMdNumber);

#ifdef __cplusplus
}
#endif

#endif
