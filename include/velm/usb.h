/* USB devices and eSATA disks announced by the hot-plug tables (/tmp/usbtab,
 * /tmp/satatab): their names, the description of one USB device from the kernel's USB
 * device list, the vendor and product names of the USB name map, card readers and USB
 * backup disks. */
#ifndef VELM_USB_H
#define VELM_USB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device kind bits (selection of VELMUSBDevEnum, kind of a USB_DEV_INFO). */
#define USB_DEV_OTHER   1
#define USB_DEV_DISK    2  /* "sd..." or "usb..." */
#define USB_DEV_PRINTER 4  /* "lp..." */
#define USB_DEV_IP      8  /* "ip..." */
#define USB_DEV_ESATA   16 /* "sd..." of /tmp/satatab */

typedef struct _tag_USB_DEV_INFO {
    int32_t kind;
    int32_t bus;
    int32_t level;
    int32_t devNum;
    int32_t speed;
    int32_t devClass;
    int32_t subClass;
    int32_t port;
    int32_t vendorId;
    int32_t productId;
    int32_t numInterfaces;
    char szDriver[128];
    char szManufacturer[128];
    char szProduct[128];
    char szSerial[128];
    char szIdentity[128];  /* "vvvv:pppp:serial" */
} USB_DEV_INFO;

/* The names of the devices of the kinds asked for. rgszNames is a buffer of cbNames
 * bytes: the name pointers at its start, the texts packed from its end; *pcbNeeded gets
 * the bytes needed (name length + 1 + a pointer per name). NULL with size 0 only counts.
 * The number of names, or -1 (0x0D00 bad arguments, 0x0100 buffer too small, 0x0A00 a
 * table read error). */
int VELMUSBDevEnum(int kinds, char **rgszNames, int cbNames, int *pcbNeeded);

/* The description of a USB device (the name of /tmp/usbtab). 0 / -1. */
int VELMUSBDevGetInfo(const char *szName, USB_DEV_INFO *pInfo);

/* Bus and device number of a device from /tmp/usbtab. 0 / -1. */
int VELMUSBIGetNumByName(const char *szName, int *pBus, int *pDevice);

/* Vendor and product names from the USB name map; a name not found stays as it is.
 * 0 / -1. */
int VELMUSBDevLookup(int vendorId, char *szVendor, int cbVendor, int productId, char *szProduct,
                     int cbProduct);

/* 1 when the disk is a card reader, else 0. */
int VELMUSBIsCardReader(const char *szDisk);

/* 0 when the disk is a USB backup disk (its sector 16064 into the 512-byte
 * pSignatureSector, the file-system code of partition 1 into *pFsCode), -1 otherwise. */
int VELMUSBBkpIsDevBkpDisk(const char *szDevPath, void *pSignatureSector, int *pFsCode);

#ifdef __cplusplus
}
#endif

#endif
