// Logging and paths shared by the conversion steps. Their lines carry the name of the
// updater's library source, "updater_lib", and the line.
#ifndef UPDT_STEP_LOG_HPP
#define UPDT_STEP_LOG_HPP

#include <stddef.h>

#include <string>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

#define STEP_LOG(prio, fmt, ...) \
    VLIBCLog((prio), "%s:%d " fmt, "updater_lib", __LINE__, ##__VA_ARGS__)
#define STEP_ERR(fmt, ...) STEP_LOG(LOG_ERR, fmt, ##__VA_ARGS__)
// The error record's code, file and line for messages ending in "[0x%04X %s:%d]".
#define STEP_ERR_ARGS VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet()

namespace steps {
inline const char *const kInfoConf = "/etc/velminfo.conf";
inline const char *const kInfoDefaults = "/etc.defaults/velminfo.conf";
inline const char *const kSmsConf = "/usr/velm/etc/velmsms.conf";
inline const char *const kDdnsConf = "/etc/ddns.conf";
inline const char *const kDdnsForm = "\t%s=%s\n";
inline const char *const kKvForm = "%s=\"%s\"\n";

// Turns a password of the older stored form (scrambled bytes in Base64) into the current
// form of VLIBCryptSzEncrypt in szNew. 0 / -1, logged.
int PassOldToCurrent(const char *szOld, char *szNew, size_t cbNew);
}  // namespace steps

#endif
