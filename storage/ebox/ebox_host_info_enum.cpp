// The SCSI hosts that carry an expansion unit, each loaded with its chip handle, then
// merged into units.
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "ebox_int.hpp"
#include "storage_int.hpp"
#include "vlib/strutil.h"

namespace {

// N of "hostN": decimal digits only.
bool HostNumber(const char *szEntry, int *pNo)
{
    // Skips the four letters of "host", so the entry must be at least that long; "host12" gives 12
    // and "host" alone fails.
    const char *p = szEntry + 4;
    if (!*p)
        return false;
    long value = 0;
    for (; *p; ++p) {
        if (!isdigit((unsigned char)*p))
            return false;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so the cast to int below cannot cut the number.
        if (value > INT_MAX)
            return false;
    }
    *pNo = (int)value;
    return true;
}

// Needs a handle already filled by VELMEBoxHandleGet. Vendor, device id and disk list are
// required; deep sleep support is optional.
bool FillKeys(EBOX_HOST_INFO *pInfo)
{
    EBOX_HANDLE *h = &pInfo->handle;
    char vendor[EBOX_ID_MAX], list[128], deep[32];
    // The call also stores the vendor in pInfo->szVendorId, so the local copy is not used further.
    if (!VELMEBoxHostInfoVendorIdGet(pInfo, vendor, sizeof(vendor)))
        return false;
    if (!h->DeviceIdGet || !h->DeviceIdGet(h, pInfo->szDeviceId, sizeof(pInfo->szDeviceId)))
        return false;
    // The list belongs to the record from here on and is freed with it, also when a later step
    // fails.
    pInfo->pDeviceList = VLIBCSzListAlloc(512);
    if (!pInfo->pDeviceList || !h->DeviceListGet || !h->DeviceListGet(h, list, sizeof(list)))
        return false;
    if (VLIBCStrSep(list, ",", &pInfo->pDeviceList) < 0)
        return false;
    // A missing key or a value other than exactly "yes" means no deep sleep support.
    pInfo->deepSleep =
        VELMEBoxInfoKeyGet("deepsleep_support", h->szInfoPath, deep, sizeof(deep)) && strcmp(deep, "yes") == 0;
    return true;
}

// Returns a record the caller owns, or null when the name, the handle or a required key is bad.
EBOX_HOST_INFO *LoadHost(const char *szEntry)
{
    int hostNo = 0;
    if (!HostNumber(szEntry, &hostNo))
        return nullptr;
    // Zeroed memory leaves pNext and the handle chain null, so the record can go to
    // VELMEBoxHostInfoListFree at any stage.
    EBOX_HOST_INFO *info = (EBOX_HOST_INFO *)calloc(1, sizeof(EBOX_HOST_INFO));
    if (!info)
        return nullptr;
    info->hostNo = hostNo;
    info->unitSeq = 1;
    int len = snprintf(info->szHostPath, sizeof(info->szHostPath), EBOX_SYSFS_BASE "%s/", szEntry);
    if (len < 0 || (size_t)len >= sizeof(info->szHostPath) ||
        !VELMEBoxHandleGet(info->szHostPath, &info->handle, hostNo) || !FillKeys(info)) {
        VELMEBoxHostInfoListFree(info);
        return nullptr;
    }
    return info;
}

// Hangs the records behind those already in the list, so *ppList must be null or a valid list on
// entry.
void Append(EBOX_HOST_INFO **ppList, EBOX_HOST_INFO *pMore)
{
    while (*ppList)
        ppList = &(*ppList)->pNext;
    *ppList = pMore;
}

}  // namespace

// Returns the number of merged units, 0 when none could be formed, or -1 when the list pointer is
// null or the hosts cannot be read. With 0 the unmerged host records are appended instead, so the
// list may still have grown.
int VELMEBoxHostInfoEnum(EBOX_HOST_INFO **ppList)
{
    if (!ppList)
        return -1;
    std::vector<std::string> entries;
    try {
        if (!velm::ScsiHostEntries(entries))
            return -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    EBOX_HOST_INFO *hosts = nullptr, **tail = &hosts;
    for (const std::string &entry : entries) {
        EBOX_HOST_INFO *host = LoadHost(entry.c_str());
        // A host without a unit is no error: it is skipped and the others still load.
        if (!host)
            continue;
        *tail = host;
        tail = &host->pNext;
    }
    EBOX_HOST_INFO *units = nullptr;
    int count = VELMEBoxHostInfoMerge(hosts, &units);
    if (count > 0) {
        // The units hold their own copies and handles, so the source records can go.
        VELMEBoxHostInfoListFree(hosts);
        Append(ppList, units);
        return count;
    }
    VELMEBoxHostInfoListFree(units);
    Append(ppList, hosts);
    return 0;
}
