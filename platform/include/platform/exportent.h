/* The export-entry library "/lib/libexportent.so", a closed library of the appliance that
 * reads the NFS server's export tables. The shares library loads it from its rooted path;
 * tests build a stand-in with the same three entry points. This header is the one
 * declaration of its entry record. */
#ifndef PLATFORM_EXPORTENT_H
#define PLATFORM_EXPORTENT_H

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_EXPORTENT_LIB "/lib/libexportent.so"

/* Flag bits of an entry (the NFS server's export flags). */
#define PLAT_EXP_READONLY 0x1
#define PLAT_EXP_INSECURE_PORT 0x2
#define PLAT_EXP_ROOTSQUASH 0x4
#define PLAT_EXP_ALLSQUASH 0x8
#define PLAT_EXP_ASYNC 0x10
#define PLAT_EXP_NOHIDE 0x200
#define PLAT_EXP_NOSUBTREECHECK 0x400
#define PLAT_EXP_NOAUTHNLM 0x800
#define PLAT_EXP_FSID 0x2000
#define PLAT_EXP_CROSSMOUNT 0x4000
#define PLAT_EXP_NOACL 0x8000

/* File-system location methods. */
#define PLAT_EXP_FSLOC_NONE 0
#define PLAT_EXP_FSLOC_REFER 1
#define PLAT_EXP_FSLOC_REPLICA 2

/* Security flavours. */
#define PLAT_EXP_FLAVOR_SYS 1
#define PLAT_EXP_FLAVOR_KRB5 390003
#define PLAT_EXP_FLAVOR_KRB5I 390004
#define PLAT_EXP_FLAVOR_KRB5P 390005
#define PLAT_EXP_SEC_MAX 8

typedef struct _tag_PLAT_EXP_SECINFO {
    int flavor;  /* 0 ends the list */
    int flags;
} PLAT_EXP_SECINFO;

typedef struct _tag_PLAT_EXPORTENT {
    char szClient[1025];      /* host name, address or network */
    char szPath[1025];        /* exported folder (or an exports-map key) */
    int flags;
    int anonUid;
    int anonGid;
    int *pSquashUids;         /* squash user list, nSquashUids numbers */
    int nSquashUids;
    int *pSquashGids;
    int nSquashGids;
    unsigned int fsid;
    char *szMountPoint;       /* null: none; "" the option without a value */
    int fsLocMethod;
    char *szFsLocData;
    char *szUuid;             /* null: none */
    PLAT_EXP_SECINFO sec[PLAT_EXP_SEC_MAX + 1];
} PLAT_EXPORTENT;

/* Opens a table ("r" to read). */
typedef void (*PLAT_SETEXPORTENT_FN)(const char *szTable, const char *szMode);
/* The next entry (owned by the library, valid until the next call), or null at the end. */
typedef PLAT_EXPORTENT *(*PLAT_GETEXPORTENT_FN)(int fromKernel, int fromExports);
/* Closes the table. */
typedef void (*PLAT_ENDEXPORTENT_FN)(void);

#ifdef __cplusplus
}
#endif

#endif
