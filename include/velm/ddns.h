/* Sections of the dynamic-DNS settings file /etc/ddns.conf, one per provider account. */
#ifndef VELM_DDNS_H
#define VELM_DDNS_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_DDNS_CONF_PATH "/etc/ddns.conf"
/* The lock file of the file's writers under /tmp/lock/ (the named-lock table has none for
 * it): each holds its flock, exclusive, from its first read of the file to its last write. */
#define VELM_DDNS_LOCK_PATH "/tmp/lock/lock_ddns"

typedef struct _tag_DDNS_ENUM {
    char szName[16];  /* section name, cut to 15 characters */
    struct _tag_DDNS_ENUM *pNext;
} DDNS_ENUM;

/* Lists the section names of szFile, the file's last section first. Returns the number
 * of nodes (0 for a file without sections: *ppHead untouched), or -1. */
int VELMDDNSEnumSection(const char *szFile, DDNS_ENUM **ppHead);

/* Releases every node; a null list is allowed. */
void VELMDDNSEnumFree(DDNS_ENUM *pHead);

#ifdef __cplusplus
}
#endif

#endif
