/* The flash-cache library "/lib/libvelmflashcache.so": the closed library that makes,
 * loads and removes SSD caches over volumes and keeps their configurations. The storage
 * library loads it at run time around every use; this header is the one declaration of
 * its records and entry points, shared by the storage library and the tests' stand-in.
 * The library allocates the configuration and statistics lists and frees them with its
 * own free functions. */
#ifndef VELM_FCACHE_H
#define VELM_FCACHE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FCACHE_LIB_PATH "/lib/libvelmflashcache.so"

/* One cache configuration; a list is linked through pNext. */
typedef struct _tag_FCACHE_CONF {
    char *szSsdSpaceUUID;   /* UUID of the SSD cache space */
    char *szCacheDevice;    /* device path of the SSD cache */
    char *szRaidUUID;       /* UUID of the cached volume's RAID */
    char *szBackingDevice;  /* device path of the cached volume */
    char *szReference;      /* reference of the cached volume (its mount point) */
    int mode;               /* FCACHE_MODE_LOAD: loaded from its SSD, not made anew */
    int param1;             /* param1 to param3 pass unchanged to cache creation */
    int param2;
    int param3;
    struct _tag_FCACHE_CONF *pNext;
    char *szName;           /* "ssd_%d" */
    char *szDiskList;       /* the SSD members as "%u-%u" (container, disk) joined by "," */
    long reserved[2];
    int healthy;            /* 1 when the SSD RAID is not crashed */
} FCACHE_CONF;

#define FCACHE_MODE_LOAD 1

/* Statistics of one cache; a list is linked through pNext. */
typedef struct _tag_FCACHE_STAT {
    char *szSsdDevice;      /* device path of the SSD cache space */
    long reserved;
    int mode;               /* as FCACHE_CONF's */
    char *szCacheDevice;    /* the cache's own device */
    char *szBackingDevice;
    uint64_t ullSizeKiB;
    struct _tag_FCACHE_STAT *pNext;
} FCACHE_STAT;

/* A look-up key; the words a kind does not use are 0. */
typedef struct _tag_FCACHE_QUERY {
    int kind;
    long reserved[2];       /* 0 */
    char *szKey3;
    char *szKey4;
} FCACHE_QUERY;

#define FCACHE_QUERY_RAID_UUID 2  /* configuration whose RAID UUID is szKey3 */
#define FCACHE_QUERY_REFERENCE 5  /* configuration whose reference is szKey4 */
#define FCACHE_QUERY_DEVICE    6  /* statistics of the cache whose device is szKey3 */

typedef struct _tag_FCACHE_CREATE_PARAM {
    char *szCacheDevice;
    char *szBackingDevice;
    long reserved[2];       /* 0 */
    uint64_t ullSizeKiB;
    int mode;
    int param1;
    int param2;
    int param3;
} FCACHE_CREATE_PARAM;

/* The sysctl code of VELMFlashCacheDoSysctls that sets a cache's fast_remove. */
#define FCACHE_SYSCTL_FAST_REMOVE 4

/* The entry points, as function types (a pointer to one is FCACHE_..._FN *), each negative
 * on failure unless said otherwise. Create and Load write the new cache's device path into
 * szOut. */
typedef int FCACHE_CREATE_FN(FCACHE_CREATE_PARAM *pParam, char *szOut, int cbOut);
typedef int FCACHE_LOAD_FN(char *szCacheDevice, char *szBackingDevice, char *szOut, int cbOut);
typedef int FCACHE_UNLOAD_FN(char *szCacheDevicePath);
typedef int FCACHE_DESTROY_FN(char *szSsdDevice);
typedef int FCACHE_DO_SYSCTLS_FN(int code, int value, char *szSsdDevice, char *szBackingDevice);
/* The number of records found (0 none) with their list in *ppOut. */
typedef int FCACHE_STAT_GET_FN(FCACHE_QUERY *pQuery, FCACHE_STAT **ppOut);
typedef void FCACHE_STAT_FREE_FN(FCACHE_STAT **ppList);
/* pReserved is null; *ppOut gets the list of every configuration (null when none). */
typedef int FCACHE_CONFIG_GET_FN(void *pReserved, FCACHE_CONF **ppOut);
/* Stores one record (not the list it may head). */
typedef int FCACHE_CONFIG_SET_FN(FCACHE_CONF *pConf);
typedef int FCACHE_CONFIG_DELETE_FN(FCACHE_QUERY *pQuery);
typedef void FCACHE_CONFIG_FREE_FN(FCACHE_CONF *pList);
/* 1 with *ppFound when a record of the list matches, else 0. */
typedef int FCACHE_CONF_SEARCH_FN(FCACHE_QUERY *pQuery, FCACHE_CONF *pList, FCACHE_CONF **ppFound);
/* *pullOut = bytes of cache that ullMemBytes of memory can serve in blocks of ullBlock. */
typedef int FCACHE_COUNT_BY_MEM_SIZE_FN(uint64_t ullMemBytes, uint64_t ullBlock, int flags,
                                           uint64_t *pullOut);
/* pReserved is null; *pullOut = bytes of cache in use. */
typedef int FCACHE_CACHE_SIZE_GET_FN(void *pReserved, uint64_t *pullOut);

#define FCACHE_SYM_CREATE            "VELMFlashCacheCreate"
#define FCACHE_SYM_LOAD              "VELMFlashCacheLoad"
#define FCACHE_SYM_UNLOAD            "VELMFlashCacheUnload"
#define FCACHE_SYM_DESTROY           "VELMFlashCacheDestroy"
#define FCACHE_SYM_DO_SYSCTLS        "VELMFlashCacheDoSysctls"
#define FCACHE_SYM_STAT_GET          "VELMFlashCacheStatGet"
#define FCACHE_SYM_STAT_FREE         "VELMFlashCacheStatFree"
#define FCACHE_SYM_CONFIG_GET        "VELMFlashCacheConfigGet"
#define FCACHE_SYM_CONFIG_SET        "VELMFlashCacheConfigSet"
#define FCACHE_SYM_CONFIG_DELETE     "VELMFlashCacheConfigDelete"
#define FCACHE_SYM_CONFIG_FREE       "VELMFlashCacheConfigFree"
#define FCACHE_SYM_CONF_SEARCH       "VELMFlashCacheConfSearch"
#define FCACHE_SYM_COUNT_BY_MEM_SIZE "VELMFlashCacheCountByMemSize"
#define FCACHE_SYM_CACHE_SIZE_GET    "VELMFlashCacheCacheSizeGet"

/* The library's entry points. The storage library never links them: it resolves them by
 * name at run time; the declarations hold the library's own definitions to these types. */
FCACHE_CREATE_FN VELMFlashCacheCreate;
FCACHE_LOAD_FN VELMFlashCacheLoad;
FCACHE_UNLOAD_FN VELMFlashCacheUnload;
FCACHE_DESTROY_FN VELMFlashCacheDestroy;
FCACHE_DO_SYSCTLS_FN VELMFlashCacheDoSysctls;
FCACHE_STAT_GET_FN VELMFlashCacheStatGet;
FCACHE_STAT_FREE_FN VELMFlashCacheStatFree;
FCACHE_CONFIG_GET_FN VELMFlashCacheConfigGet;
FCACHE_CONFIG_SET_FN VELMFlashCacheConfigSet;
FCACHE_CONFIG_DELETE_FN VELMFlashCacheConfigDelete;
FCACHE_CONFIG_FREE_FN VELMFlashCacheConfigFree;
FCACHE_CONF_SEARCH_FN VELMFlashCacheConfSearch;
FCACHE_COUNT_BY_MEM_SIZE_FN VELMFlashCacheCountByMemSize;
FCACHE_CACHE_SIZE_GET_FN VELMFlashCacheCacheSizeGet;

#ifdef __cplusplus
}
#endif

#endif
