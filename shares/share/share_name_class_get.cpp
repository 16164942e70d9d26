/*
 * Sorts a share name into class bits through tests in a fixed order, where the first match
 * returns. Device names come first, then the check for a model without disks, then reserved names,
 * and service names last, so a later test sees only what the earlier ones let through.
 */
#include <string.h>

#include "share_int.hpp"
#include "vlib/velminfo.h"

/* A service share name whose service the model supports. */
static bool SupportedServiceName(const char *szName)
{
    static velm::CapabilityCache web, media, itunes, photo, netbkp, surveillance;
    if (strcmp(szName, "web") == 0)
        return velm::CapabilityYes("supportweb", web);
    if (strcmp(szName, "music") == 0)
        return velm::CapabilityYes("supportmediaservice", media) ||
               velm::CapabilityYes("supportitunes", itunes);
    if (strcmp(szName, "video") == 0)
        return velm::CapabilityYes("supportmediaservice", media);
    if (strcmp(szName, "photo") == 0)
        return velm::CapabilityYes("supportphoto", photo);
    if (strcmp(szName, "NetBackup") == 0)
        return velm::CapabilityYes("netbkp", netbkp);
    if (strcmp(szName, "surveillance") == 0)
        return velm::CapabilityYes("supportsurveillance", surveillance);
    return false;
}

/* Holds an "@" that users cannot type, unless the name is "@...@" with nothing behind
 * its last one. */
static bool HasUserAt(const char *szName)
{
    const char *last = strrchr(szName, '@');
    if (!last)
        return false;
    // "@tmp@" and a lone "@" give false; "a@" and "@a@b" give true.
    return !(szName[0] == '@' && last[1] == '\0');
}

int ShareNameClassGet(const char *szName)
{
    // All bits set, so a test against any class mask succeeds.
    if (!szName)
        return ~0;
    // The first test is a prefix, so "satashare1" matches; "satabackup" must match whole.
    if (strncmp(szName, "satashare", 9) == 0 || strcmp(szName, "satabackup") == 0)
        return VELM_SHARE_CLASS_ESATA | VELM_SHARE_CLASS_RESERVED;
    if (strncmp(szName, "usbshare", 8) == 0 || strcmp(szName, "usbbackup") == 0)
        return VELM_SHARE_CLASS_EXTERNAL | VELM_SHARE_CLASS_RESERVED;
    // Comes before the reserved names: without disks even "homes" is external.
    if (VLIBCConfMaxDisksGet() == 0)
        return VELM_SHARE_CLASS_EXTERNAL;
    for (const char *reserved : {"home", "homes", "printers", "global", "lost+found", ".", ".."})
        if (strcmp(szName, reserved) == 0)
            return VELM_SHARE_CLASS_RESERVED;
    if (HasUserAt(szName))
        return VELM_SHARE_CLASS_RESERVED;
    if (SupportedServiceName(szName))
        return VELM_SHARE_CLASS_SERVICE;
    return 0;
}
