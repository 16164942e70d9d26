/* Service definition files (services.d), their in-memory records, port texts and the
 * registration of a new definition. */
#ifndef VELM_SERVICECONF_H
#define VELM_SERVICECONF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Directory selector bits. */
#define VELM_SERVICE_CONF_DIR_SYSTEM 0x1
#define VELM_SERVICE_CONF_DIR_LOCAL 0x2
#define VELM_SERVICE_CONF_SYSTEM_DIR "/usr/velm/etc/services.d"
#define VELM_SERVICE_CONF_LOCAL_DIR "/usr/local/etc/services.d"

/* Port directions and protocol bits. */
#define VELM_SERVICE_PORT_SRC 0
#define VELM_SERVICE_PORT_DST 1
#define VELM_SERVICE_PROTO_TCP 0x1
#define VELM_SERVICE_PROTO_UDP 0x2

/* Check flags of a registration (each bit a subsystem the change touches). */
#define VELM_SERVICE_CHECK_FIREWALL 0x1
#define VELM_SERVICE_CHECK_PORTFWD 0x2
#define VELM_SERVICE_CHECK_SERVICES 0x4
#define VELM_SERVICE_CHECK_BUILTIN 0x8
#define VELM_SERVICE_CHECK_INUSE 0x10

/* Restart modes and restart flags. */
#define VELM_SERVICE_RESTART_NONE 1
#define VELM_SERVICE_RESTART_AFTER 2
#define VELM_SERVICE_RESTART_FIREWALL 0x1
#define VELM_SERVICE_RESTART_ROUTER 0x2

#define VELM_SERVICE_ROUTER_TOOL "/usr/velm/sbin/velmroutertool"

typedef struct _tag_VELM_SERVICE_CONF_PORT {
    int direction; /* 0 source, 1 destination */
    int isRange;   /* 0 single port, 1 range */
    int protocol;  /* VELM_SERVICE_PROTO_* bits */
    int begin;
    int end;       /* last port of a range; 0 for a single port as parsed */
    struct _tag_VELM_SERVICE_CONF_PORT *pNext;
} VELM_SERVICE_CONF_PORT;

typedef struct _tag_VELM_SERVICE_CONF_SECTION {
    char szName[256];
    char szTitleKeySection[64];
    char szTitleKey[128];
    char szTitle[128];
    char szDescKeySection[64];
    char szDescKey[128];
    char szDesc[128];
    int portForward;
    VELM_SERVICE_CONF_PORT *pSrc;
    VELM_SERVICE_CONF_PORT *pDst;
    struct _tag_VELM_SERVICE_CONF_SECTION *pNext;
} VELM_SERVICE_CONF_SECTION;

typedef struct _tag_VELM_SERVICE_CONF {
    int version;
    char szSupportKey[128];
    char szRunKey[128];
    VELM_SERVICE_CONF_SECTION *pSections;
    struct _tag_VELM_SERVICE_CONF *pNext;
} VELM_SERVICE_CONF;

typedef struct _tag_VELM_SERVICE_CONF_SET_REQ {
    int restartMode;  /* 1 leave the daemons alone, 2 restart them after success */
    int restartFlags; /* 1 to 31 */
    int writeMode;    /* 1 writes the section; 2 and 3 skip the write */
    int checkFlags;   /* 1 to 31 */
    char szFileName[256];
    char szSectionName[256];
    unsigned int dirSelector; /* 1 to 3 */
} VELM_SERVICE_CONF_SET_REQ;

/* Reads the selected directories (system first, then local); the number of files read. */
int VELMServiceConfEnum(VELM_SERVICE_CONF **ppList, unsigned int selector);
/* Reads one definition file and pushes its record. 0 / -1. */
int VELMServiceConfGet(const char *szPath, VELM_SERVICE_CONF **ppList);
/* Reads one service section and pushes it. 0 / -1. */
int VELMServiceConfSectionGet(const char *szPath, const char *szSection,
                              VELM_SERVICE_CONF_SECTION **ppList);
/* Parses a port text into nodes of that direction; the list must be empty. 0 / -1. */
int VELMServiceConfPortsGet(const char *szText, int direction, VELM_SERVICE_CONF_PORT **ppList);
/* Renders a list into its ports and protocols texts. 0 / -1 (0xBF00 too small). */
int VELMServiceConfPortsToStr(const VELM_SERVICE_CONF_PORT *pList, char *szPorts, int cbPorts,
                              char *szProtocols, int cbProtocols);
/* Checks a node and pushes a copy. 0 / -1. */
int VELMServiceComposePortInfo(const VELM_SERVICE_CONF_PORT *pPort,
                               VELM_SERVICE_CONF_PORT **ppList);
/* Pushes a deep copy of a section. 0 / -1. */
int VELMServiceComposeSectionInfo(const VELM_SERVICE_CONF_SECTION *pSection,
                                  VELM_SERVICE_CONF_SECTION **ppList);
/* Registers a service definition. 0 / -1. */
int VELMServiceConfSectionSet(const VELM_SERVICE_CONF_SET_REQ *pReq,
                              const VELM_SERVICE_CONF_SECTION *pSection);
/* Reloads what the restart flags name. 0 / -1. */
int VELMServiceConfServRestart(int restartFlags);
/* Backup copies of what the request's check flags name ("%s.tmp.<pid>"). 0 / -1. */
int VELMServiceConfBackup(const VELM_SERVICE_CONF_SET_REQ *pReq);
int VELMServiceConfRestore(const VELM_SERVICE_CONF_SET_REQ *pReq);
int VELMServiceConfBackupRemove(const VELM_SERVICE_CONF_SET_REQ *pReq);
/* The protocol table: {0x1 "tcp"}, {0x2 "udp"}. */
int VELMServiceProtocolNum(void);
int VELMServiceProtocolBitGet(int idx, int *pBit);
int VELMServiceProtocolNameGet(int idx, char *szBuf, int cbBuf);
/* A copy of a port list in the same order. 0 / -1. */
int VELMServicePortListCopy(const VELM_SERVICE_CONF_PORT *pList, VELM_SERVICE_CONF_PORT **ppCopy);
void VELMServiceConfPortFree(VELM_SERVICE_CONF_PORT *pList);
void VELMServiceConfSectionFree(VELM_SERVICE_CONF_SECTION *pList);
void VELMServiceConfFree(VELM_SERVICE_CONF *pList);

#ifdef __cplusplus
}
#endif

#endif
