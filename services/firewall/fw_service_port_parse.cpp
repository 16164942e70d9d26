/*
 * Turns a comma-separated text of port numbers into a string list, all or nothing: the first bad
 * item or failed push frees the list and leaves *ppList as it was.
 */
#include <string>
#include <string_view>

#include "services_int.hpp"
#include "velm/firewall.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

namespace {

bool AllDigits(std::string_view item)
{
    // An empty item is refused, so "", "80," and "80,,443" all fail.
    if (item.empty())
        return false;
    for (char ch : item) {
        // Only plain digits pass, so a range such as "80-90" or a number with blanks is refused.
        if (ch < '0' || ch > '9')
            return false;
    }
    return true;
}

}  // namespace

int FwServicePortParse(const char *szText, PVLIB_SZLIST *ppList)
{
    if (!szText || !ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters");
        return -1;
    }
    return velm::Guarded(-1, [&] {
        PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
        if (!pList)
            return -1;
        std::string_view rest(szText);
        while (true) {
            size_t comma = rest.find(',');
            std::string item(rest.substr(0, comma));
            if (!AllDigits(item)) {
                VLIB_ERR(VLIB_ERR_BAD_PARAM);
                VLOG_ERR("illegal ports number, port=%s", item.c_str());
                VLIBCSzListFree(pList);
                return -1;
            }
            // The push gets the address of pList and may change it, so the code goes on with pList
            // itself and keeps no copy.
            if (VLIBCSzListPush(&pList, item.c_str()) < 0) {
                VLIBCSzListFree(pList);
                return -1;
            }
            // The last item has no comma: "80,443" pushes "80", cuts "80,", then pushes "443" and
            // stops.
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        *ppList = pList;
        return 0;
    });
}
