/* The system settings file /etc/velminfo.conf, its factory defaults
 * /etc.defaults/velminfo.conf (model capabilities) and copies of settings under /tmp. */
#ifndef VLIB_VELMINFO_H
#define VLIB_VELMINFO_H

#include "vlib/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VLIB_VELMINFO_CONF "/etc/velminfo.conf"
#define VLIB_VELMINFO_DEFAULTS "/etc.defaults/velminfo.conf"

/* Sets one key (value written in double quotes) under lock_velminfo. 0 / -1. */
int VLIBCINFOSetKeyValue(const char *szKey, const char *szValue);
/* Sets every key of the map (values written in double quotes) in one rewrite under
 * lock_velminfo: a reader sees all of them changed or none. A key or value with a line
 * break, or a key with '=', refuses the whole (0x0D00). The map's keys are taken out of
 * it. 0 / -1. */
int VLIBCINFOSetKeyValues(PVLIB_SZHASH pKeys);
/* Copies the key's value from /etc/velminfo.conf into the file "/tmp/<key>". 0 / -1. */
int VLIBCINFOCopyKeyValToTmp(const char *szKey);
/* Reads the first line of "/tmp/<key>" into szBuf. 0 / -1. */
int VLIBCINFOGetKeyValFromTmp(const char *szKey, char *szBuf, int cbBuf);

/* The model's number of disk slots; 0 when the defaults do not give it. */
int VLIBCConfMaxDisksGet(void);
/* 1 when the key's value in the defaults file is "yes" in any letter case. */
int VLIBCConfSupportCheck(const char *szKey);
/* Cached for the life of the process after the first call. */
int VLIBCConfSupportRaid(void);
int VLIBCConfSupportRaidGroup(void);
/* Tests: forgets the cached answers, so that the next call asks the defaults file of the
 * root then in force. */
void VLIBCConfSupportReset(void);

#ifdef __cplusplus
}
#endif

#endif
