/* The copy destination of the copy button of models that copy a plugged-in USB disk or
 * SD card into a share. */
#ifndef VELM_USBCOPY_H
#define VELM_USBCOPY_H

#include <stddef.h>

#include "velm/share.h"

#ifdef __cplusplus
extern "C" {
#endif

#define USBCOPY_TYPE_USB 1
#define USBCOPY_TYPE_SD 2
/* The default destination share. */
#define USBCOPY_DEFAULT_SHARE "public"
/* Signals of the system-control daemon: the destination has room for the device, or not
 * (or there is no destination). */
#define USBCOPY_SIGNAL_ROOM 10
#define USBCOPY_SIGNAL_NO_ROOM 12

/* Sets the destination of type to the share (NULL clears it) and tells the
 * system-control daemon whether it has room for the device being applied. 0 / -1. */
int USBCopySetDestFolder(int type, const VELMSHARE *pShare);
/* The destination's share name; one whose share is gone is reset to the default. */
int USBCopyGetDestFolder(int type, char *szBuf, int cbBuf);
/* After the share szName was deleted: when it was the destination szCurrent, the
 * destination goes to the default (or is cleared when szName was the default). 1 changed,
 * 0 not concerned, -1. */
int USBCopyResetShareFolder(int type, const char *szName, const char *szCurrent);
int USBCopySetUsbCopyFolderToDefault(int type);
/* 1 the default share exists (its name copied), 0 it does not, -1. */
int CheckUsbDefaultFolderExist(int type, char *szBuf, int cbBuf);
/* The stored destination: its length plus one, 0 absent, -1. */
int USBCopyDestFolderRead(int type, char *szBuf, int cbBuf);
/* Sends signal 10 or 12 to the system-control daemon on models with a copy button. 0 / -1. */
int USBCopyButtonSignalSend(int sig);

#ifdef __cplusplus
}
#endif

#endif
