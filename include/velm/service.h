/* The built-in services that keep their data on a data volume (web pages, photos,
 * network backups, downloads, media, databases, the print spool, surveillance
 * recordings, user homes): their ids, the model's support of each, and the share names
 * that belong to them. */
#ifndef VELM_SERVICE_H
#define VELM_SERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Ids of the built-in services. */
#define VELM_SERVICE_WEB          1
#define VELM_SERVICE_PHOTO        2
#define VELM_SERVICE_NETBACKUP    3
#define VELM_SERVICE_DOWNLOAD     4
#define VELM_SERVICE_VIDEO        5
#define VELM_SERVICE_MUSIC        6
#define VELM_SERVICE_MYSQL        7
#define VELM_SERVICE_PRINTER      8
#define VELM_SERVICE_SURVEILLANCE 9
#define VELM_SERVICE_HOMES        10
#define VELM_SERVICE_PGSQL        11
#define VELM_SERVICE_MAX          11

/* 1 when the model supports the service (one of its capability keys of
 * /etc.defaults/velminfo.conf is "yes"), 0 when not or when it has no key, -1 when the
 * keys cannot be listed. */
int VELMServiceIsSupported(int id);

/* The id of the built-in service whose share the name is (compared without case) when
 * the model supports that service, else 0 (0x0D00 for a missing or empty name). */
int VELMServiceIdGet(const char *szShareName);

#ifdef __cplusplus
}
#endif

#endif
