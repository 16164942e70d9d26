/* Read-only network queries: the interfaces that are up with their hardware and IPv4
 * addresses, interface counters, bound ports, the host name, an interface's configured
 * address and DHCP setting, name resolution and a TCP reachability test. */
#ifndef VELM_NET_H
#define VELM_NET_H

#include <stdint.h>
#include <sys/select.h>

#include "vlib/szlist.h"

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

/* Settings files of the network: the static name-server list and the DNS mode, the
 * active /etc/resolv.conf, an interface's configuration file for bridge set-ups and the
 * two files of a DHCP server instance, with the IPv4 text tests they use. */

#define VLIB_NET_ERR_FORMAT 0x1000 /* not a dotted quad, address or netmask */

/* Set-up types of VLIB_NET_BRIDGE_CONF. */
#define VLIB_NET_BRIDGE_PLAIN 1     /* a plain interface */
#define VLIB_NET_BRIDGE_BRIDGE 2    /* a bridge; peer is its primary port */
#define VLIB_NET_BRIDGE_LOCAL_LAN 3 /* a bridge on the local LAN; peer is its primary port */
#define VLIB_NET_BRIDGE_PORT 4      /* a port of the bridge named by peer */

typedef struct _tag_VLIB_NET_BRIDGE_CONF {
    int type;
    char szDevice[16];
    char szPeer[16];
} VLIB_NET_BRIDGE_CONF;

typedef struct _tag_VLIB_NET_IP_CONF {
    int isStatic;    /* non-zero: fixed address; 0: DHCP client */
    int onBoot;      /* non-zero: brought up at boot */
    char szAddr[20];
    char szNetmask[20];
} VLIB_NET_IP_CONF;

/* One DHCP server instance; the caller zeroes it and fills what it needs. */
typedef struct _tag_VLIB_DHCP_SERVER_CONF {
    int leaseTime;             /* seconds */
    char szRangeStart[20];
    char szRangeEnd[20];
    char szInterface[16];
    char szDomainSearch[4096]; /* comma-separated DNS names; empty: none */
    char szDNSServer[20];
    char szDNSServer2[20];     /* empty: none */
    char szNetmask[20];
    char szRouter[20];
    char szTag[20];            /* also the last part of the instance's file names */
} VLIB_DHCP_SERVER_CONF;

/* 2 (IPv4), 10 (IPv6) or 0. */
int VLIBNetIPFamilyGet(const char *szAddr);
/* The numbers of a dotted text into pOut[4]; the number of parts read (4: a whole quad),
 * 0x1000 on a malformed text. */
int VLIBNetSepIP(const char *szText, int *pOut);
/* The prefix length of a contiguous netmask, else 0 (0x1000). */
int VLIBNetCalMask(const int *pOctets);
/* 1 when the text is a usable IPv4 host address, else 0 (0x1000). */
int VLIBNetIsIPAddr(const char *szText);
/* 1 when the text is a contiguous netmask, rewritten in place as "%d.%d.%d.%d"; else 0. */
int VLIBNetIsIPMask(char *szText);

/* The static name-server list (one address, or a list), the DNS mode ("static" or
 * "auto") and the installation of the chosen /etc/resolv.conf. 0 / -1. */
int VLIBNetDNSSet(const char *szAddr);
int VLIBNetDNSListSet(const VLIB_SZLIST *pList);
int VLIBNetDNSModeSet(const char *szMode);
int VLIBNetDNSUpdate(void);

/* Writes the interface file of the bridge request (with the address part when given).
 * 0 / -1. */
int VLIBNetSetBridgeConfig(const VLIB_NET_IP_CONF *pIp, const VLIB_NET_BRIDGE_CONF *pBridge);
/* Writes the info file of the instance and, when enable is set, its configuration.
 * 1 written, 0 failed. */
int VLIBNetSetDHCPServerConfigFiles(const VLIB_DHCP_SERVER_CONF *pConf, int enable);

#ifdef __cplusplus
}
#endif

#endif
