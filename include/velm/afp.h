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

#ifdef __cplusplus
}
#endif

#endif
