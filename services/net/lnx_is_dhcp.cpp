#include <string.h>
#include <syslog.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr unsigned kLockHost = 0x100;

int IsDhcp(const char *szName)
{
    std::string file = vlib::rooted(std::string("/etc/sysconfig/network-scripts/ifcfg-") + szName);
    std::string proto;
    int got = velm::NetShellAssignment(file, "BOOTPROTO", proto);
    if (got > 0)
        return proto == "dhcp" ? 1 : 0;
    VLIBCLog(LOG_ERR, "%s(%d) Get BOOTPROTO failed.(%X)", __func__, __LINE__, VLIBCErrGet());
    /* Only a file in which sh sets no BOOTPROTO gets the default: a file that cannot be read,
     * or a form the reader does not know, is a setting this query must keep. The default is
     * written only as a line of its own at the end: where the key-value writer would take a
     * line for BOOTPROTO's (inside another value's quotes, with an empty value or none), it
     * would rewrite that line, and the file is left alone. */
    if (got < 0)
        return 0;
    std::string text;
    if (VLIBCFileExist(file.c_str()) && velm::FileText(file, text) && velm::NetShellKeysWritable(text, {"BOOTPROTO"}) &&
        VLIBCFileSetKeyValue(file.c_str(), "BOOTPROTO", "static", "%s=%s\n") < 0)
        VLIBCLog(LOG_ERR, "%s(%d) VLIBCFileSetKeyValue(%s, BOOTPROTO, static) failed.(%X)", __func__,
                 __LINE__, file.c_str(), VLIBCErrGet());
    return 0;
}

}  // namespace

int BlVELMLnxIsDHCP(const char *szName)
{
    if (!velm::NetIfNameValid(szName)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    if (VLIBCFileLock(kLockHost | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) VLIBCFileLock failed.", __func__, __LINE__);
        return 0;
    }
    int rc = velm::Guarded(0, [&] { return IsDhcp(szName); });
    VLIBCFileUnlock(kLockHost);
    return rc;
}
