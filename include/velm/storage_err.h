/* Error codes set by the storage library besides the core library's. */
#ifndef VELM_STORAGE_ERR_H
#define VELM_STORAGE_ERR_H

#define VELM_ERR_NO_OPERATION    0x2D00 /* an expansion-unit handle lacks an operation */
#define VELM_ERR_NOT_MOUNTED      0x0600 /* the volume of a path is not mounted or not found */
#define VELM_ERR_NOT_DIR_LAST     0x0800 /* the last path component exists and is no directory */
#define VELM_ERR_MKDIR            0x3C00 /* a directory cannot be created */
#define VELM_ERR_MOUNT_LIST       0x6A00 /* the mount points cannot be listed */
#define VELM_ERR_DISK_IO          0x6C00 /* a disk read or size request failed */
#define VELM_ERR_PARSE            0x8100 /* a progress line cannot be parsed */
#define VELM_ERR_NOT_DIR_INNER    0xA100 /* an inner path component is no directory */
#define VELM_ERR_NO_VOLUME        0xBE00 /* a path names no volume / is no directory */
#define VELM_ERR_LIST_FULL        0xBE00 /* a listing does not fit its buffer */
#define VELM_ERR_NOT_EXT          0xD900 /* a device holds no ext file system */
#define VELM_ERR_MD_INACTIVE      0x0600 /* an md array is not active */
#define VELM_ERR_MD_NO_MEMBER     0x6100 /* an md array has no members */
#define VELM_ERR_MD_REQUEST       0x8000 /* an md request or sysfs scan failed */
#define VELM_ERR_MD_SYSTEM        0x8100 /* a system array cannot be read */
#define VELM_ERR_MD_MEMBER_NAME   0x9A00 /* an md member entry without "dev-" */
#define VELM_ERR_MD_PATH          0xBE00 /* a path is not of the form /dev/mdN */

#endif
