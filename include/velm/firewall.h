/* The firewall's service registry (built-in services and service definitions) and the
 * per-interface rule files under /etc/firewall. */
#ifndef VELM_FIREWALL_H
#define VELM_FIREWALL_H

#include "velm/serviceconf.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FIREWALL_DIR "/etc/firewall"
#define VELM_FIREWALL_SCRIPT "/usr/velm/etc/rc.d/S01iptables.sh"

typedef struct _tag_VELM_FW_SERVICE {
    char szName[64];
    int enabled;
    int portForward;
    char szTitleSection[64];
    char szTitleKey[128];
    char szTitle[128];
    char szDescSection[64];
    char szDescKey[128];
    char szDesc[128];
    int dstProtocol; /* 1 tcp, 2 udp, 3 both, 0 any other code */
    PVLIB_SZLIST pDstPorts; /* "%d" or "%d-%d" items */
    int srcProtocol;
    PVLIB_SZLIST pSrcPorts;
    struct _tag_VELM_FW_SERVICE *pNext;
} VELM_FW_SERVICE;

typedef struct _tag_VELM_FW_RULES {
    int id;
    int enabled;
    char szSource[128];
    char *szPorts; /* heap text */
    int protocol;
    int allow;
    struct _tag_VELM_FW_RULES *pNext;
} VELM_FW_RULES;

typedef struct _tag_VELM_FW_ADAPTER {
    char szName[128];
    int policy;
    VELM_FW_RULES *pRules;
} VELM_FW_ADAPTER;

/* Builds the service list; the number of records, -1. */
int VELMFirewallServiceEnum(VELM_FW_SERVICE **ppList);
VELM_FW_SERVICE *VELMFirewallServiceFind(VELM_FW_SERVICE *pList, const char *szName);
void VELMFirewallServiceFree(VELM_FW_SERVICE *pList);
/* 1, 2 and 3 stay; any other code gives 0. */
int FwProtocolMap(int code);
/* A comma-separated text of digit-only ports into a new string list. 0 / -1. */
int FwServicePortParse(const char *szText, PVLIB_SZLIST *ppList);
/* Port nodes of a definition into "%d" / "%d-%d" items and a protocol code. 0 / -1. */
int FwServicePortsFromConf(const VELM_SERVICE_CONF_PORT *pPorts, int *pProtocol,
                           PVLIB_SZLIST *ppList);
/* Reads "<folder>/<interface>.conf"; the number of rules, 0 for a missing file, -1. */
int VELMFirewallRuleGetByAdapter(const char *szFolder, const char *szInterface,
                                 VELM_FW_ADAPTER **ppAdapter);
void VELMFirewallAdapterFree(VELM_FW_ADAPTER *pAdapter);
void VELMFirewallBufRuleFree(VELM_FW_RULES *pRules);
/* A zeroed rule with an empty 1024-byte ports text; *ppRule must be null. 0 / -1. */
int VELMFirewallBufRuleInit(VELM_FW_RULES **ppRule);
/* 1 when a rule names the service, 0 when none does, -1. */
int VELMFirewallServCheckExist(const char *szService);
/* Runs the firewall script's force-reload on the folder. 0 / -1. */
int VELMFirewallRulesReload(const char *szFolder, const int *pOption);
int VELMFirewallReload(void);

#ifdef __cplusplus
}
#endif

#endif
