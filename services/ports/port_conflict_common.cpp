/*
 * Parses port items and reads settings for the port checks.
 */
#include <string.h>

#include <string_view>

#include "ports_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

bool velm::PortItemOf(const char *szItem, char sep, int *pLow, int *pHigh)
{
    // Without the separator both ends are the same port. With it the ends are sorted, so "300-200"
    // split at '-' gives 200 and 300.
    std::string_view item = TrimBlanks(szItem);
    size_t at = item.find(sep);
    if (at == std::string_view::npos) {
        if (!ParsePort(item, pLow))
            return false;
        *pHigh = *pLow;
        return true;
    }
    int a, b;
    if (!ParsePort(TrimBlanks(item.substr(0, at)), &a) ||
        !ParsePort(TrimBlanks(item.substr(at + 1)), &b))
        return false;
    *pLow = a < b ? a : b;
    *pHigh = a < b ? b : a;
    return true;
}

int velm::SettingOf(const char *szKey, char *szValue, int cbValue)
{
    // Gives the caller a terminated string even when the key is absent; the buffer must hold at
    // least one byte.
    szValue[0] = '\0';
    int ret = VLIBCFileGetKeyValue(vlib::rooted("/etc/velminfo.conf").c_str(), szKey, szValue,
                                   cbValue, 0);
    if (ret < 0) {
        VLOG_ERR("Failed to get [%s] info from [%s].", szKey, "/etc/velminfo.conf");
        return -1;
    }
    return ret > 0 ? 1 : 0;
}
