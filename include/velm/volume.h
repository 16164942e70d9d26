/* Volume paths: /volumeN (internal), /volumeXN, /volumeUSBN/..., /volumeSATAN/... */
#ifndef VELM_VOLUME_H
#define VELM_VOLUME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Volume kinds (one bit each; also used as selection masks). */
#define VOLUME_TYPE_INTERNAL  1
#define VOLUME_TYPE_INTERNALX 2
#define VOLUME_TYPE_USB       4
#define VOLUME_TYPE_SATA      8

typedef struct _tag_VOLUME_ID {
    int32_t volNum;
    int32_t volType;
} VOLUME_ID;

typedef struct _tag_VOLUME_PATH_INFO {
    char szVolPath[128];
    int32_t volType;
} VOLUME_PATH_INFO;

/* 1 when szPath names a volume (pId filled), 0 when not, -1 for a missing argument (0x0D00). */
int VELMVolumePathTypeGet(const char *szPath, VOLUME_ID *pId);

/* Reduces a path to the root of its volume: 0 with pInfo filled; -1 for a missing argument
 * (0x0D00) or a path on no volume (error record untouched). Numbers and share words are
 * matched as whole path components. */
int VELMVolumePathParse(const char *szPath, VOLUME_PATH_INFO *pInfo);

/* For a path on a USB or eSATA volume: the GUID of the disk behind it (from
 * /tmp/usbguidtab or /tmp/esataguidtab) into szGuid and its partition number (0 for a
 * file system on the whole disk) into *pPartNo, returning 1. 0 for a path on any other
 * volume or a disk on another port; -1 on error. */
int VELMFSExtDevGuidPartNumGet(const char *szVolPath, char *szGuid, int cbGuid, int *pPartNo);

#ifdef __cplusplus
}
#endif

#endif
