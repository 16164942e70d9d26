/*
 * Collects the configured ports of the built-in services into one port set, leaving out services
 * named in the skip list. FTP is handled first because it can add a passive range as well as a
 * port; the remaining services come from a table. The first key that fails ends the run with -1,
 * and ranges added before it stay in the set.
 */
#include <string.h>

#include "ports_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool Skipped(const VLIB_SZLIST *pSkip, const char *szName)
{
    return VLIBCSzListFind(pSkip, szName) >= 0;
}

/* The FTP passive range: only with "ftphighport" set, both ends ports. */
int PassiveRange(VLIB_PORT_RANGE *pSet)
{
    char szLow[64], szHigh[64];
    int gotLow = velm::SettingOf("ftplowport", szLow, sizeof(szLow));
    int gotHigh = velm::SettingOf("ftphighport", szHigh, sizeof(szHigh));
    if (gotLow < 0 || gotHigh < 0)
        return -1;
    // The high end decides: without it no range is added, even if "ftplowport" is set.
    if (!gotHigh)
        return 0;
    VELM_SERVICE_CONF_PORT node{};
    if (!velm::ParsePort(velm::TrimBlanks(szLow), &node.begin) ||
        !velm::ParsePort(velm::TrimBlanks(szHigh), &node.end)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    // Ends in the wrong order are fine, as VLIBPortRangeAdd swaps them: 5000 and 4990 become
    // 4990-5000.
    node.isRange = node.begin != node.end;
    return VLIBPortRangeAdd(pSet, &node);
}

// One settings key and the services whose skipping drops it. The second name may be null;
// "httpport" is dropped when either "http" or "http_extra" is skipped.
struct KeyRow {
    const char *szService;
    const char *szAlsoSkippedBy;
    const char *szKey;
};

const KeyRow kKeys[] = {
    {"http", "http_extra", "httpport"},
    {"kvw", nullptr, "admin_port"},
    {"kvw_https", nullptr, "secure_admin_port"},
    {"webdav_http", nullptr, "WebDavPort"},
    {"webdavs_https", nullptr, "secure_WebDavPort"},
    {"syslog_server", nullptr, "syslogport"},
};

}  // namespace

int GetAllNonSkipServicePort(VLIB_PORT_RANGE *pSet, const VLIB_SZLIST *pSkip)
{
    if (!pSet || !pSkip) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameter.");
        return -1;
    }
    auto failed = [](const char *szKey) {
        VLOG_ERR("Failed to GetServicePort(), service = [%s]", szKey);
        VLOG_ERR("Failed to GetAllNonSkipServicePort()");
        return -1;
    };
    if (!Skipped(pSkip, "ftp")) {
        if (GetServicePort(pSet, "ftpport") != 0)
            return failed("ftpport");
        if (PassiveRange(pSet) != 0)
            return failed("ftplowport");
    }
    for (const KeyRow &row : kKeys) {
        if (Skipped(pSkip, row.szService) ||
            (row.szAlsoSkippedBy && Skipped(pSkip, row.szAlsoSkippedBy)))
            continue;
        if (GetServicePort(pSet, row.szKey) != 0)
            return failed(row.szKey);
    }
    return 0;
}
