/*
 * Builds the list of built-in firewall services from a fixed table. Each row gives its ports
 * either as a fixed string or through a provider that reads the current settings.
 * FirewallBuiltinServices walks the table, RecordOf turns a row into an allocated record, and
 * PortsOf fills its port lists. A row whose ports fail or come out empty is left out, while the
 * others still go through.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "firewall_int.hpp"
#include "velm/ftputil.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

// Current settings, read for the ports and their switches.
const char *const kSettings = "/etc/velminfo.conf";
// Model settings, read only for the support keys that decide whether a service is enabled.
const char *const kModelSettings = "/etc.defaults/velminfo.conf";

/* A provider hands out a fresh list (0 with *ppList set), nothing (0), or fails (-1). */
typedef int (*PortProvider)(PVLIB_SZLIST *ppList);

// One built-in service. Its destination ports come from szDstPorts or, when that is null, from
// dstProvider; a row with neither is logged and dropped.
struct BuiltinRow {
    const char *szName;
    // Null means the service is enabled on every model.
    const char *szSupportKey;
    int portForward;
    const char *szTitleSection, *szTitleKey, *szDescSection, *szDescKey;
    // Passed through FwProtocolMap before it reaches the record, as is srcProtocol.
    int dstProtocol;
    const char *szDstPorts;
    PortProvider dstProvider;
    int srcProtocol;
    // Null when the service has no source ports; srcProtocol is then 0 in the table.
    const char *szSrcPorts;
};

/* 1 the key's value is in szValue, 0 absent, -1 unreadable (logged). */
int Setting(const char *szKey, char (&szValue)[16])
{
    szValue[0] = '\0';
    int ret = VLIBCFileGetKeyValue(vlib::rooted(kSettings).c_str(), szKey, szValue,
                                   sizeof(szValue), 0);
    if (ret < 0) {
        VLOG_ERR("Failed to get [%s] info from [%s].", szKey, kSettings);
        return -1;
    }
    return ret > 0 ? 1 : 0;
}

// Makes a new list with szItem as its one entry. *ppList is set only on success, and the list then
// belongs to the caller.
int ListOf(const char *szItem, PVLIB_SZLIST *ppList)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList || VLIBCSzListPush(&pList, szItem) < 0) {
        VLIBCSzListFree(pList);
        return -1;
    }
    *ppList = pList;
    return 0;
}

// The default stands in only for an absent key; an unreadable setting fails, so a wrong port is
// not offered in its place.
int ValueOr(const char *szKey, const char *szDefault, PVLIB_SZLIST *ppList)
{
    char szValue[16];
    int got = Setting(szKey, szValue);
    if (got < 0)
        return -1;
    return ListOf(got ? szValue : szDefault, ppList);
}

/* The value of szKey, only while szSwitch is "yes" (absent counts as yes). */
int SwitchedValue(const char *szSwitch, const char *szKey, PVLIB_SZLIST *ppList)
{
    // With the switch off the result is 0 and *ppList stays as it was, so PortsOf finds no list
    // and the row is dropped without a log entry.
    if (!VLIBCFileCheckKeyValue(vlib::rooted(kSettings).c_str(), szSwitch, "yes", 1))
        return 0;
    char szValue[16];
    int got = Setting(szKey, szValue);
    // Passes both cases on: 0 for an absent port, which drops the row quietly, and -1 for an
    // unreadable one, which PortsOf logs.
    if (got <= 0)
        return got;
    return ListOf(szValue, ppList);
}

int AdminPort(PVLIB_SZLIST *ppList)
{
    return ValueOr("admin_port", "5000", ppList);
}

int SecureAdminPort(PVLIB_SZLIST *ppList)
{
    return ValueOr("secure_admin_port", "5000", ppList);
}

int ExtraHttpPort(PVLIB_SZLIST *ppList)
{
    return SwitchedValue("addport", "httpport", ppList);
}

int WebDavPort(PVLIB_SZLIST *ppList)
{
    return SwitchedValue("runWebDav", "WebDavPort", ppList);
}

int SecureWebDavPort(PVLIB_SZLIST *ppList)
{
    return SwitchedValue("runWebDavHTTPS", "secure_WebDavPort", ppList);
}

// Gives the control port and, when both range keys exist, the passive port range as a second
// entry. For example, ftpport 2121 with ftplowport 50000 and ftphighport 50100 yields "2121" and
// "50000-50100".
int FtpPorts(PVLIB_SZLIST *ppList)
{
    char szPort[16], szLow[16], szHigh[16];
    int gotPort = Setting("ftpport", szPort);
    if (gotPort < 0)
        return -1;
    PVLIB_SZLIST pList = nullptr;
    // An empty value falls back to 21 just like an absent key.
    if (ListOf(gotPort && szPort[0] ? szPort : "21", &pList) != 0)
        return -1;
    int gotLow = Setting("ftplowport", szLow);
    int gotHigh = Setting("ftphighport", szHigh);
    // The list already exists at this point, so every failure from here on has to free it.
    if (gotLow < 0 || gotHigh < 0) {
        VLIBCSzListFree(pList);
        return -1;
    }
    // If either bound is absent, the list keeps the control port alone.
    if (gotLow && gotHigh) {
        // Two values of up to 15 characters, the dash and the terminator need 32 bytes, so 40 is
        // enough.
        char szRange[40];
        int range[2];
        // A "0" in either bound selects the default passive range instead of the configured one.
        if (strcmp(szLow, "0") != 0 && strcmp(szHigh, "0") != 0)
            snprintf(szRange, sizeof(szRange), "%s-%s", szLow, szHigh);
        else if (VELMFTPUtilDefaultPasvPortGet(range) == 0)
            snprintf(szRange, sizeof(szRange), "%d-%d", range[0], range[1]);
        else
            szRange[0] = '\0';
        // An empty szRange means the default range could not be had. The whole call then fails
        // rather than offering FTP without its passive ports.
        if (!szRange[0] || VLIBCSzListPush(&pList, szRange) < 0) {
            VLIBCSzListFree(pList);
            return -1;
        }
    }
    *ppList = pList;
    return 0;
}

// Yields the single entry "55900-55910"; a range stays one list item.
int CameraRange(PVLIB_SZLIST *ppList)
{
    char szRange[32];
    snprintf(szRange, sizeof(szRange), "%d-%d", 55900, 55910);
    return ListOf(szRange, ppList);
}

int PrinterServerRange(PVLIB_SZLIST *ppList)
{
    char szRange[32];
    snprintf(szRange, sizeof(szRange), "%d-%d", 3240, 3259);
    return ListOf(szRange, ppList);
}

// Row order matters to callers: records are added at the head of the list, so the last row here
// comes out first.
const BuiltinRow kRows[] = {
    {"telnet", nullptr, 1, "firewall", "firewall_service_opt_telnet", "firewall",
     "firewall_service_desc_telnet", 1, "23", nullptr, 0, nullptr},
    {"ssh", nullptr, 1, "firewall", "firewall_service_opt_ssh", "firewall",
     "firewall_service_desc_ssh", 1, "22", nullptr, 0, nullptr},
    {"kvw", nullptr, 1, "firewall", "firewall_service_opt_zeb_http", "firewall",
     "firewall_service_desc_zeb_http", 1, nullptr, AdminPort, 0, nullptr},
    {"kvw_https", nullptr, 1, "firewall", "firewall_service_opt_zeb_https", "firewall",
     "firewall_service_desc_zeb_https", 1, nullptr, SecureAdminPort, 0, nullptr},
    {"mysql", "supportmysql", 0, "firewall", "firewall_service_opt_mysql", "firewall",
     "firewall_service_desc_mysql", 1, "3306", nullptr, 0, nullptr},
    {"netbkp", "netbkp", 1, "firewall", "firewall_service_opt_netbkp", "firewall",
     "firewall_service_desc_netbkp", 1, "873", nullptr, 0, nullptr},
    {"ups_server", "supportups", 0, "tree", "leaf_ups", "firewall", "firewall_service_desc_ups",
     1, "3493", nullptr, 0, nullptr},
    {"findhostd", nullptr, 0, "firewall", "firewall_service_opt_findhostd", "firewall",
     "firewall_service_desc_findhostd", 2, "1234,9997,9998,9999", nullptr, 0, nullptr},
    {"http", nullptr, 1, "firewall", "firewall_service_opt_http", "firewall",
     "firewall_service_desc_http", 1, "80", nullptr, 0, nullptr},
    {"https", nullptr, 1, "firewall", "firewall_service_opt_https", "firewall",
     "firewall_service_desc_http", 1, "443", nullptr, 0, nullptr},
    {"http_extra", nullptr, 1, "firewall", "firewall_service_opt_http_extra", "firewall",
     "firewall_service_desc_http", 1, nullptr, ExtraHttpPort, 0, nullptr},
    {"webdav_http", nullptr, 1, "tree", "leaf_webdav", "tree", "leaf_webdav", 1, nullptr,
     WebDavPort, 0, nullptr},
    {"webdavs_https", nullptr, 1, "firewall", "firewall_service_opt_https", "tree",
     "leaf_webdav", 1, nullptr, SecureWebDavPort, 0, nullptr},
    {"nfs", "supportNFS", 1, "tree", "leaf_nfs", "firewall", "firewall_service_desc_nfs", 3,
     "111,2049,892", nullptr, 0, nullptr},
    {"cifs", nullptr, 1, "firewall", "firewall_service_opt_smb", "firewall",
     "firewall_service_desc_smb", 1, "137,138,139,445", nullptr, 2, "137"},
    {"afp", nullptr, 1, "network", "apple_subject", "firewall", "firewall_service_desc_afp", 1,
     "548", nullptr, 0, nullptr},
    {"ftp", nullptr, 1, "tree", "leaf_ftp", "firewall", "firewall_service_desc_ftp", 1, nullptr,
     FtpPorts, 0, nullptr},
    {"snmp", nullptr, 0, "tree", "leaf_snmp", "firewall", "firewall_service_desc_snmp", 2, "161",
     nullptr, 0, nullptr},
    {"surveillance_ipcam", nullptr, 0, "firewall", "firewall_service_opt_upnp_msearch",
     "firewall", "firewall_service_desc_upnp_msearch", 2, nullptr, CameraRange, 0, nullptr},
    {"mfp", "supportMFP", 0, "firewall", "firewall_service_opt_mfp", "firewall",
     "firewall_service_desc_mfp", 1, nullptr, PrinterServerRange, 0, nullptr},
    {"iscsitrg", "support_iscsi_target", 1, "tree", "leaf_iscsitrg", "tree", "leaf_iscsitrg", 1,
     "3260,3261", nullptr, 0, nullptr},
    {"bonjour", nullptr, 0, "firewall", "firewall_service_desc_bonjour", "firewall",
     "firewall_service_opt_bonjour", 2, "5353", nullptr, 0, nullptr},
    {"kx40", "nvr_kx", 0, "firewall", "firewall_service_desc_kx40", "firewall",
     "firewall_service_opt_kx40", 2, "19999", nullptr, 0, nullptr},
    {"lpr", nullptr, 0, "firewall", "firewall_service_opt_lpr", "firewall",
     "firewall_service_desc_lpr", 1, "515", nullptr, 0, nullptr},
    {"ipp", nullptr, 0, "firewall", "firewall_service_opt_ipp", "firewall",
     "firewall_service_desc_ipp", 1, "631", nullptr, 0, nullptr},
};
// Adding or removing a row breaks the build until this number is changed too.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 25, "the built-in table has 25 rows");

// Taking the array by reference lets the compiler supply its size, so a pointer cannot be passed
// by mistake. Text that is too long is cut and still terminated.
template <size_t N>
void CopyText(char (&dst)[N], const char *src)
{
    snprintf(dst, N, "%s", src);
}

/* The ports of one direction: 1 with a non-empty list, 0 none (drop quietly), -1 failed. */
int PortsOf(const BuiltinRow &row, bool dst, PVLIB_SZLIST *ppList)
{
    const char *szFixed = dst ? row.szDstPorts : row.szSrcPorts;
    // Only destination ports can have a provider; source ports come from the fixed string alone.
    PortProvider provider = dst ? row.dstProvider : nullptr;
    const char *szWhat = dst ? "dst" : "src";
    if (szFixed) {
        if (FwServicePortParse(szFixed, ppList) != 0) {
            VLOG_ERR("Failed to parse %s ports in firewall services: %s", szWhat, row.szName);
            return -1;
        }
    } else if (provider) {
        if (provider(ppList) < 0) {
            VLOG_ERR("Failed to enum %s ports in firewall services: %s", szWhat, row.szName);
            return -1;
        }
    } else {
        VLOG_ERR("No specified %s ports in firewall services: %s", szWhat, row.szName);
        return -1;
    }
    // A provider may return 0 without setting *ppList, so the caller must pass in a pointer that
    // is null. RecordOf gets this from calloc.
    return *ppList && (*ppList)->nItem > 0 ? 1 : 0;
}

// Returns a record the caller owns, or null when the allocation fails or a needed port list is
// missing or empty.
VELM_FW_SERVICE *RecordOf(const BuiltinRow &row)
{
    auto *pRec = static_cast<VELM_FW_SERVICE *>(calloc(1, sizeof(VELM_FW_SERVICE)));
    if (!pRec) {
        VLOG_ERR("Failed to allocate for service, errno=0x%X", errno);
        return nullptr;
    }
    CopyText(pRec->szName, row.szName);
    CopyText(pRec->szTitleSection, row.szTitleSection);
    CopyText(pRec->szTitleKey, row.szTitleKey);
    CopyText(pRec->szDescSection, row.szDescSection);
    CopyText(pRec->szDescKey, row.szDescKey);
    // A service the model does not support still gets a record, with enabled at 0. An absent
    // support key counts as "yes".
    pRec->enabled = row.szSupportKey ? VLIBCFileCheckKeyValue(
                                           vlib::rooted(kModelSettings).c_str(),
                                           row.szSupportKey, "yes", 1)
                                     : 1;
    pRec->portForward = row.portForward;
    pRec->srcProtocol = FwProtocolMap(row.srcProtocol);
    pRec->dstProtocol = FwProtocolMap(row.dstProtocol);
    // Source ports are looked at only if the row has them. If they fail, the destination lookup is
    // skipped, and the free below releases the record along with what was filled in so far.
    if ((row.szSrcPorts && PortsOf(row, false, &pRec->pSrcPorts) <= 0) ||
        PortsOf(row, true, &pRec->pDstPorts) <= 0) {
        VELMFirewallServiceFree(pRec);
        return nullptr;
    }
    return pRec;
}

}  // namespace

// Puts the new records in front of whatever *ppList already holds, so it must be null or a valid
// list on entry.
int velm::FirewallBuiltinServices(VELM_FW_SERVICE **ppList)
{
    int count = 0;
    for (const BuiltinRow &row : kRows) {
        VELM_FW_SERVICE *pRec = RecordOf(row);
        // A dropped row is not an error; it only lowers the count.
        if (!pRec)
            continue;
        pRec->pNext = *ppList;
        *ppList = pRec;
        count++;
    }
    // Counts the records added by this call, not those already in the list. With all 25 rows kept
    // it is 25, and with the http_extra switch off it is 24.
    return count;
}
