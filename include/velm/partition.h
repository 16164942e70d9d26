/* Partitions of the system disks: the layout table and the partition reader. */
#ifndef VELM_PARTITION_H
#define VELM_PARTITION_H

#include <stdint.h>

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

/* Sectors of partition `number` (1 and more) of a disk given as "sdb" or "/dev/sdb",
 * with its start sector and type byte stored; -1 on failure. */
int64_t RCPartitionConfigs(int number, const char *szDisk, uint64_t *pullStart, unsigned *pType);

#ifdef __cplusplus
}
#endif

#endif
