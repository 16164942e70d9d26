/* Extended attributes of files: the attribute stream file (one AppleDouble version 2 file
 * with an attribute block), the AppleDouble companions of FAT and NTFS volumes and the
 * resource companions of native volumes, the companion paths beside a file, the real
 * attributes of HFS+ volumes, the conversion of older companion data and of attributes
 * between file-system kinds. Every file format here is big-endian on disk. */
#ifndef VELM_EA_H
#define VELM_EA_H

#include <stddef.h>
#include <stdint.h>

#include <dirent.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes set here besides the common ones. */
#define VELM_ERR_EA_NOT_REMOVABLE 0x3900 /* a companion or directory cannot be removed */
#define VELM_ERR_EA_MKDIR 0x3C00         /* mkdir, or becoming root, failed */
#define VELM_ERR_EA_NOT_AD2 0x4000       /* not an AppleDouble version 2 companion */
#define VELM_ERR_EA_NO_LAST 0x9A00       /* no last path component */
#define VELM_ERR_EA_TOO_LARGE 0xBF00     /* value larger than the caller's buffer */
#define VELM_ERR_EA_NAME_TOO_LONG 0xC300 /* companion name too long (ENAMETOOLONG) */

#define VELM_EA_DIR "@eaDir"
#define VELM_EA_STREAM "VelmEAStream"
#define VELM_EA_RESOURCE "VelmResource"
#define VELM_EA_AD_PREFIX "._"
#define VELM_EA_ACLTOOL "/usr/velm/bin/velmacltool"

/* AppleDouble constants. */
#define VELM_AD_MAGIC 0x00051607u
#define VELM_AD_VERSION1 0x00010000u
#define VELM_AD_VERSION2 0x00020000u
#define VELM_AD_HEADER_SIZE 26
#define VELM_AD_DESC_SIZE 12
#define VELM_AD_ID_RFORK 2u
#define VELM_AD_ID_FINDERINFO 9u
#define VELM_AD_ID_AFPINFO 14u
#define VELM_AD_FINDERINFO_SIZE 32
#define VELM_EAS_ATTR_MAGIC 0x41545452u /* "ATTR" */
#define VELM_EAS_HEADER_SIZE 120

/* Lock types of a stream. */
#define VELM_EAS_LOCK_READ 0
#define VELM_EAS_LOCK_WRITE 1
#define VELM_EAS_UNLOCK 2

/* Flags of VELMEASWrite. */
#define VELM_EAS_REPLACE 0x1      /* an existing attribute may be replaced */
#define VELM_EAS_REPLACE_ONLY 0x2 /* the attribute must exist */

typedef struct __attribute__((packed)) _tag_VELMEASDESC {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
} VELMEASDESC;

/* The first 120 bytes of a stream file, field by field in host order. */
typedef struct __attribute__((packed)) _tag_VELMEASHEADER {
    uint32_t magic;             /* 0 */
    uint32_t version;           /* 4 */
    char filler[16];            /* 8 */
    uint16_t numEntries;        /* 24 */
    VELMEASDESC desc[2];        /* 26, 38 */
    uint8_t finderInfo[32];     /* 50 */
    uint16_t pad;               /* 82 */
    uint32_t attrMagic;         /* 84 */
    uint32_t debugTag;          /* 88 */
    uint32_t totalSize;         /* 92 */
    uint32_t dataStart;         /* 96 */
    uint32_t dataLength;        /* 100 */
    uint32_t reserved[3];       /* 104 */
    uint16_t flags;             /* 116 */
    uint16_t numAttrs;          /* 118 */
} VELMEASHEADER;

/* One attribute of the entry table. */
typedef struct _tag_VELMEASENTRY {
    uint32_t offset;
    uint32_t length;
    uint16_t flags;
    uint8_t nameLen; /* with the NUL */
    char *szName;
} VELMEASENTRY;

/* An open stream file (the caller's descriptor, never closed here). */
typedef struct _tag_VELMEASTREAM {
    VELMEASHEADER header;
    VELMEASENTRY *pEntries;
    int fd;
    int capacity;
    int lock;
} VELMEASTREAM;

VELMEASTREAM *VELMEASOpen(int fd, int lockType);
int VELMEASAttrCountGet(int fd);
int VELMEASClose(VELMEASTREAM *pStream);
int VELMEASLockSet(VELMEASTREAM *pStream, int lockType);
int VELMEASSearch(VELMEASTREAM *pStream, const char *szName);
/* Writes cbValue bytes at position pos of the attribute's value; the value length, or -1. */
int VELMEASWrite(VELMEASTREAM *pStream, const char *szName, const void *pValue, size_t cbValue,
                 size_t pos, int flags);
int VELMEASUpdateEntry(VELMEASTREAM *pStream, int index, char *pBuf, size_t cbBuf, int blRemove);
int VELMEASWriteHeader(VELMEASTREAM *pStream);
int VELMEASFlush(VELMEASTREAM *pStream);
int VELMEASAllocEntry(VELMEASTREAM *pStream, int slots);
int VELMEASGetFinderInfoIndex(VELMEASTREAM *pStream);
int EASRForkPosGet(VELMEASTREAM *pStream, uint32_t *pPos, uint32_t *pLength);
int VELMEASMoveRFork(VELMEASTREAM *pStream, uint32_t newPos, uint32_t oldPos, uint32_t length);
/* 0, or -13 (EIO), -9 (ENOSPC on a write), -5 (any other failure). */
int EASMoveRFork(int fd, uint64_t length, int64_t dstOffset, int64_t srcOffset, int blBackward);
int VELMEASWriteToFd(int fdSrc, int fdDst);

/* AppleDouble companions and resource companions. */
#define VELM_EA_ADCOPY_TO_AD 0     /* resource companion to a "._" companion */
#define VELM_EA_ADCOPY_FROM_AD 1   /* "._" companion to a resource companion */
#define VELM_EA_ADCOPY_PLAIN 2     /* cp -f */
#define VELM_EA_ADCOPY_PLAIN_AD 3  /* cp -f to FAT or NTFS */

int VELMEAAdPath(const char *szPath, char *szBuf, int cbBuf);
int VELMEACheckAdFile(const char *szPath);
int EACopyAdouble(const char *szSrc, const char *szDst, int mode);
int EACopyAdoubleV2(const char *szSrc, const char *szDst, int mode);
/* Source offsets of the FinderInfo and the resource fork (defaults 50 and 82). */
int EAGetEntriesBuf(int fdSrc, uint32_t *pFinderInfoOffset, uint32_t *pForkOffset);

/* Companion paths: type 0 inside the per-file directory, type 1 in the EA directory. */
#define VELM_EA_TYPE_FILEDIR 0
#define VELM_EA_TYPE_EADIR 1
#define VELM_EA_KIND_COMPANION 0
#define VELM_EA_KIND_AD 1

typedef struct _tag_VELMEA_INDEX_FLAGS {
    int blFileIndex;
    int blMediaIndex;
} VELMEA_INDEX_FLAGS;

int VELMEAPath(int type, const char *szPath, const char *szSuffix, char *szBuf, int cbBuf);
int VELMEAPathGet(int type, const char *szPath, const char *szSuffix, char *szBuf, int cbBuf,
                  int kind);
int VELMEADirPath(int type, const char *szPath, char *szBuf, int cbBuf);
int VELMEAMkdir(int blParentFirst, const char *szEADirPath);
int VELMEAOpen(int type, const char *szPath, const char *szSuffix, int openFlags, int kind);
int VELMEAHiddenDirListGet(PVLIB_SZLIST *ppList);
int VELMEAIsHiddenDir(const char *szPath);
int VELMEAIsHiddenName(const char *szName);
int VELMEACopy(const char *szSrc, const char *szDst, int blMove, int blFileDir, int srcKind,
               int dstKind, int blFileIndex, int blMediaIndex);
int VELMEARename(const char *szOld, const char *szNew, int kind, const VELMEA_INDEX_FLAGS *pFlags);
int VELMEARemove(const char *szPath, int kind, const VELMEA_INDEX_FLAGS *pFlags);
int VELMEARemoveKeepStream(const char *szPath, int kind);
int VELMEAArchiveBitSet(const char *szPath);

/* Real attributes of a path; "com.apple.ResourceFork" is the fork file "%s/rsrc". */
#define VELM_EA_XATTR_FINDERINFO "com.apple.FinderInfo"
#define VELM_EA_XATTR_RFORK "com.apple.ResourceFork"

int VELMEAXattrEnum(const char *szPath, PVLIB_SZLIST *ppList);
int VELMEAXattrGet(const char *szPath, const char *szName, void *pValue, size_t cbValue);
int VELMEAXattrSet(const char *szPath, const char *szName, const void *pValue, size_t cbValue,
                   int flags);

/* Older companion data: 0 converted, 1 current companion present, 2 nothing to convert, -1. */
int VELMEAUpgrade(const char *szPath, const char *szSuffix);
/* The next entry name but "." and "..", in a static buffer; NULL at the end. */
const char *EAUpgradeReadDir(DIR *pDir);

/* Conversion between file-system kinds. */
int EACopyByFSType(const char *szSrc, const char *szDst, int blMove, int srcKind, int dstKind);
int EACopyCompanionFile(const char *szSrc, const char *szDst, const char *szSuffix, int blMove);
int EACopyPrepareEADir(int type, const char *szPath, char *szBuf, int cbBuf);

/* Index queues reached from here: the queue functions, unless a hook is set in their
 * place (tests record the calls). kind 0 file index, 1 media index; szOld may be NULL. */
#define VELM_EA_INDEX_FILE 0
#define VELM_EA_INDEX_MEDIA 1
typedef void (*VELMEA_INDEX_HOOK)(int kind, const char *szPath, const char *szOld, int mode);
void VELMEAIndexHookSet(VELMEA_INDEX_HOOK fn);

#ifdef __cplusplus
}
#endif

#endif
