/* The AFP file service as the service control asks about it, and the Time Machine share. */
#ifndef VELM_AFP_H
#define VELM_AFP_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_AFP_NET_TCP 0x1
#define VELM_AFP_NET_DDP 0x2

/* The transports the first line of afpd.conf enables (VELM_AFP_NET_* bits), or -1. */
int VELMAFPUtilQueryNetwork(void);
/* 1 when the service is on and its daemon answers, else 0. */
int VELMAFPUtilIsRunning(void);

/* The share offered for Time Machine backups: 1 set (name copied), 0 none, -1. */
int VELMAFPUtilTimeMachineGet(char *szBuf, int cbBuf);
/* After the share szOldName became szNewName (szOldName NULL: set szNewName): the Time
 * Machine share follows when it was the old one. 0 / -1. */
int VELMAFPUtilTimeMachineSet(const char *szOldName, const char *szNewName);
/* After the share szName was deleted: no Time Machine share when it was that one. 0 / -1. */
int VELMAFPUtilTimeMachineDel(const char *szName);

#ifdef __cplusplus
}
#endif

#endif
