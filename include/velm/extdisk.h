/* External-disk ports: through which kind of port a disk is attached, the disks of one
 * kind of port, and the disks of all expansion units. */
#ifndef VELM_EXTDISK_H
#define VELM_EXTDISK_H

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _tag_DISK_PORT_TYPE {
    DISK_PORT_TYPE_UNKNOWN = 0,  /* null name, unreadable USB mask, not a disk name */
    DISK_PORT_TYPE_INTERNAL = 1,
    DISK_PORT_TYPE_ESATA = 2,
    DISK_PORT_TYPE_EUNIT = 3,    /* inside an expansion unit behind an eSATA port */
    DISK_PORT_TYPE_USB = 4,
    DISK_PORT_TYPE_VELMBOOT = 5, /* the boot device */
    DISK_PORT_TYPE_ISD = 6,
    DISK_PORT_TYPE_CACHE = 7,
    DISK_PORT_TYPE_SD_OTHER = 8  /* an "sd" disk that no port mask claims */
} DISK_PORT_TYPE;

/* The port type of a disk given as a name or a path, with or without a partition. */
DISK_PORT_TYPE VELMExternalDiskPortCheck(const char *szName);

/* Pushes the names (without "/dev/") of the present disks of that type onto *ppList
 * and sorts it. 0 / -1. */
int VELMExternalDiskPortEnum(int type, PVLIB_SZLIST *ppList);

/* The same names as one text, each followed by a blank. 0, or -1 (0xBE00 when a name
 * does not fit: the names before it stay). */
int VELMExternalDiskPortEnumSimple(int type, char *szBuf, int cbBuf);

/* The names of the disks of all expansion units, each followed by a blank; with
 * mustOpen only those whose device opens. 0 when at least one was listed, else -1. */
int VELMExternalDiskPortEnumEunit(int mustOpen, char *szBuf, int cbBuf);

#ifdef __cplusplus
}
#endif

#endif
