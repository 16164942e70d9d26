/*
 * Gives each service id its null-ended list of capability keys; the lists are static, so the
 * pointers stay valid and callers free nothing.
 */
#include "service_int.hpp"
#include "velm/service.h"

const char *const *velm::ServiceSupportKeys(int id)
{
    // Holds just the end mark, so a caller's loop runs zero times without a null check.
    static const char *const none[] = {nullptr};
    static const char *const web[] = {"supportweb", nullptr};
    static const char *const photo[] = {"supportphoto", "supportmediaservice", nullptr};
    static const char *const netbackup[] = {"netbkp", nullptr};
    static const char *const download[] = {"support_download", nullptr};
    static const char *const video[] = {"supportmediaservice", nullptr};
    // One key is enough, and keys are shared: "supportmediaservice" alone makes photo, video and
    // music supported.
    static const char *const music[] = {"supportmediaservice", "support_audio", "supportitunes",
                                        nullptr};
    static const char *const mysql[] = {"supportmysql", nullptr};
    static const char *const surveillance[] = {"supportsurveillance", nullptr};
    switch (id) {
    case VELM_SERVICE_WEB: return web;
    case VELM_SERVICE_PHOTO: return photo;
    case VELM_SERVICE_NETBACKUP: return netbackup;
    case VELM_SERVICE_DOWNLOAD: return download;
    case VELM_SERVICE_VIDEO: return video;
    case VELM_SERVICE_MUSIC: return music;
    case VELM_SERVICE_MYSQL: return mysql;
    case VELM_SERVICE_SURVEILLANCE: return surveillance;
    // Services without a key, such as homes and pgsql, land here with unknown ids.
    default: return none;
    }
}
