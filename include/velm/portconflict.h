/* Port conflicts of a new service definition, port-range sets and the web servers'
 * virtual hosts. */
#ifndef VELM_PORTCONFLICT_H
#define VELM_PORTCONFLICT_H

#include "velm/serviceconf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_PORTFWD_RULE_FILE "/etc/portforward/rule.conf"
#define VELM_VHOST_HTTP_FILE "/usr/velm/etc/httpd-vhost.conf-user"
#define VELM_VHOST_HTTPS_FILE "/usr/velm/etc/httpd-ssl-vhost.conf-user"
#define VELM_VHOST_KIND_HTTP 0
#define VELM_VHOST_KIND_HTTPS 1

/* Sorted, merged port ranges: ascending begin, no two nodes overlap or touch, a single
 * port has end == begin and isRange 0. The set owns its nodes. */
typedef struct _tag_VLIB_PORT_RANGE {
    int count;
    VELM_SERVICE_CONF_PORT *pList;
} VLIB_PORT_RANGE;

typedef struct _tag_VELM_VHOST_INFO {
    int kind; /* 0 http, 1 https */
    int port;
    char *szServerName;
    char *szDocFolder;
    struct _tag_VELM_VHOST_INFO *pNext;
} VELM_VHOST_INFO;

/* 1 conflict found, 0 none, -1 error; conflicting ports are added to *ppConflicts. */
int VELMServiceIsPortConflict(const char *szSkip, const char *szPorts, const char *szProtocols,
                              int checkFlags, VELM_SERVICE_CONF_PORT **ppConflicts);
const char *VELMPortForwardRulePathGet(void);

VLIB_PORT_RANGE *VLIBPortRangeCreate(void);
void VLIBPortRangeFree(VLIB_PORT_RANGE *pSet);
int VLIBPortRangeAdd(VLIB_PORT_RANGE *pSet, VELM_SERVICE_CONF_PORT *pNode);
int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText);
int VLIBPortRangeJoin(VLIB_PORT_RANGE *pSet, const VLIB_PORT_RANGE *pOther);
int VLIBPortRangeOverlap(const VLIB_PORT_RANGE *pA, const VLIB_PORT_RANGE *pB,
                         VLIB_PORT_RANGE *pOut);

/* The "Listen" ports of a virtual-host file, at most n; their number, -1. */
int VELMVHostPortGet(const char *szFile, int *pPorts, int n);
/* The hosts of both files (http first); their number, -1. */
int VELMVHostInfoGet(VELM_VHOST_INFO **ppList);
VELM_VHOST_INFO *VELMVHostInfoAlloc(void);
void VELMVHostInfoFree(VELM_VHOST_INFO *pInfo);
void VELMVHostInfoListFree(VELM_VHOST_INFO *pList);
/* Appends one record at the end of the list. 0 / -1. */
int VELMVHostInfoAppend(VELM_VHOST_INFO **ppList, VELM_VHOST_INFO *pInfo);

#ifdef __cplusplus
}
#endif

#endif
