/* Read-only network queries: the interfaces that are up with their hardware and IPv4
 * addresses, interface counters, bound ports, the host name, an interface's configured
 * address and DHCP setting, name resolution and a TCP reachability test. */
#ifndef VELM_NET_H
#define VELM_NET_H

#include <stdint.h>
#include <sys/select.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface selections of VLIBNetGetInterfaceInfo (bit 4 may be added to any). */
#define VLIB_NET_TYPE_PLAIN 1        /* no loopback, point-to-point, bond master or VLAN */
#define VLIB_NET_TYPE_ADDRESSED 2    /* no loopback, point-to-point, bond slave or VLAN parent */
#define VLIB_NET_TYPE_ALL 3          /* no loopback or point-to-point */
#define VLIB_NET_TYPE_WITH_HEARTBEAT 4

#define VLIB_NET_STAT_MAX 32

/* Protocols of VLIBNetGetPortUsedInRange. */
#define VLIB_NET_PROTO_TCP 1
#define VLIB_NET_PROTO_UDP 2

typedef struct _tag_VLIB_NET_INTERFACE_INFO {
    char szName[16];
    unsigned char hwAddr[6];
    char szAddr[70];
    int link;        /* 2 when the interface is running, else 0 */
    int flags;       /* the kernel's interface flag word */
    int reserved[3];
    char szNetmask[20];
} VLIB_NET_INTERFACE_INFO;

typedef struct _tag_VLIB_NET_STAT {
    int valid;
    char szName[16];
    int64_t rxBytes;
    int64_t txBytes;
    int64_t rxPackets;
    int64_t txPackets;
} VLIB_NET_STAT;

typedef struct _tag_VLIB_NET_ADDR {
    char szAddr[46];
    int family;      /* AF_INET or AF_INET6 */
} VLIB_NET_ADDR;

/* The interfaces that are up and fit the type, in name order, into pInfo (or only
 * counted when it is null), at most max. Returns their number, or -1. */
int VLIBNetGetInterfaceInfo(VLIB_NET_INTERFACE_INFO *pInfo, int max, int type);
/* 1 when szName is among the interfaces of the type, else 0 (0x0D00, 0xBC00). */
int VLIBNetIsDevTypeMatch(const char *szName, int type);
/* 1 when the interface is a port of a bridge, else 0. */
int VLIBNetIsBridgePort(const char *szName);

/* A zeroed array of n counter records, every valid flag 1; free with VLIBNetStatFree. */
VLIB_NET_STAT *VLIBNetStatInit(int n);
/* Fills the counters of /proc/net/dev, sorted by name. Their number, or -1. */
int VLIBNetStatGetAll(VLIB_NET_STAT *pStat, int max);
void VLIBNetStatFree(VLIB_NET_STAT *pStat);
/* qsort order of two VLIB_NET_STAT records by name. */
int NetStatNameCmp(const void *a, const void *b);

/* "%d.%d.%d.%d" of an address whose first octet is the high byte, in one buffer that the
 * next call overwrites. */
const char *VLIBNetIPv4ToStr(uint32_t addr);

/* The distinct local ports from lowest to highest bound over IPv4 and IPv6 for the
 * protocol (1 TCP, else UDP), into pPorts; *pCount holds the array's size and receives
 * the number found. 0 / -1. */
int VLIBNetGetPortUsedInRange(int *pPorts, int *pCount, int lowest, int highest, int protocol);

/* The host name up to its first dot, into a buffer of at least 64 bytes. 1 found, 0 the
 * name is empty, -1 on error. */
int VELMLnxGetHostname(char *szBuf);
/* 1 when the interface's settings file says BOOTPROTO=dhcp, else 0. */
int BlVELMLnxIsDHCP(const char *szName);
/* The interface's configured address. 1 found, 0 no such interface (szBuf emptied),
 * -1 on error. */
int VELMLnxGetIP(const char *szName, char *szBuf, int cbBuf);

/* The addresses of a host (and, for a bare name, of its NetBIOS name) into pAddr, at
 * most max; with countAll the answers beyond max are counted too. Their number. */
int VLIBNetHostResolve(const char *szHost, VLIB_NET_ADDR *pAddr, int max, int countAll);
int VLIBNetHostResolveEx(const char *szHost, int port, VLIB_NET_ADDR *pAddr, int max, int countAll);

/* 1 when a TCP connection to the host's port succeeds within timeoutSec, else 0. */
int VLIBNetIsConnected(const char *szHost, int port, int timeoutSec);
/* 1 when the socket is ready in the sets after the wait and has no pending error. */
int NetConnectCheck(int sock, fd_set *pReadSet, fd_set *pWriteSet, fd_set *pErrorSet);

#ifdef __cplusplus
}
#endif

#endif
