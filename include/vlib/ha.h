/* Loader of the optional high-availability library and wrappers of its operations.
 * The library is opened on demand and closed when no call holds it; every wrapper
 * gives a plain "unavailable" result when the service does not run. */
#ifndef VLIB_HA_H
#define VLIB_HA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_HA_LIB_PATH "/usr/velm/velmha/lib/libvelmha.so"

int VELMHAIsRunning(void);
int VELMHAIsStorageCGICaller(void);
int VELMHAGetPriority(int *pNice, int *pIoprio);
void VELMHASetPriority(int nice, int ioprio);

int VELMHADlInit(void);
int VELMHADlGetFP(const char *szSymbol, void **ppFunc);
void VELMHADlClose(void);

int VELMHADlGetHeartbeatIF(char *szBuf, int cbBuf);
int VELMHADlLogMessageSend(int level, int type, const char *szUser, const char *szMessage);
int VELMHADlLogMessageWrite(int level, int type, const char *szUser, const char *szMessage);
int VELMHADlNodeRoleGet(void);
int VELMHADlDrbdNameGet(const char *szSpace, char *szBuf, int cbBuf);
int VELMHADlSpaceCreate(const char *szSpace, const char *szDevice);
int VELMHADlSpaceDelete(const char *szSpace);
int VELMHADlSpaceExpandResize(const char *szSpace, const char *szDevice);
uint64_t VELMHADlGetPartitionSize(const char *szDisk, int selector);

#ifdef __cplusplus
}
#endif

#endif
