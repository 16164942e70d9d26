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

// True when a key-value read (VLIBCFileGetKeyValue's result) failed because the file
// could not be read: a missing or unreadable file is no answer, while a value too long
// for the buffer is one that stays where it is, as an absent key would.
inline bool ReadFailed(int got)
{
    return got < 0 && VLIBCErrGet() != VLIB_ERR_BUFFER_SMALL;
}

// Whether szKey of the key-value file szAbs is "yes" (any letter case): 1 yes, 0 no or
// absent, -1 when the file cannot be read (a missing file too; logged). A step must not
// take a file it cannot read for one that says no.
int KeyYes(const char *szAbs, const char *szKey);
// KeyYes of a capability in the factory defaults.
int DefaultsYes(const char *szKey);

// Turns a password of the older stored form (scrambled bytes in Base64) into the current
// form of VLIBCryptSzEncrypt in szNew. 0 / -1, logged.
int PassOldToCurrent(const char *szOld, char *szNew, size_t cbNew);
}  // namespace steps

#endif
