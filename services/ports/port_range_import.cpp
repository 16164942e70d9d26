/*
 * Adds a comma-separated text of ports and "a:b" ranges to a set, so "80,443:445" adds 80 and
 * 443-445. Items are added as they are parsed, so those before a bad one stay in the set when -1
 * is returned.
 */
#include <string>
#include <string_view>

#include "ports_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int VLIBPortRangeImport(VLIB_PORT_RANGE *pSet, const char *szText)
{
    if (!pSet || !szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters.");
        return -1;
    }
    return velm::Guarded(-1, [&] {
        std::string_view rest(szText);
        while (true) {
            size_t comma = rest.find(',');
            // A copy, because PortItemOf needs a terminated string. Without a comma, substr takes
            // all that is left.
            std::string item(rest.substr(0, comma));
            VELM_SERVICE_CONF_PORT node{};
            if (!velm::PortItemOf(item.c_str(), ':', &node.begin, &node.end)) {
                VLIB_ERR(VLIB_ERR_BAD_PARAM);
                VLOG_ERR("Invalid Argument!![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                         VLIBCErrLineGet());
                return -1;
            }
            node.isRange = node.begin != node.end;
            if (VLIBPortRangeAdd(pSet, &node) != 0) {
                VLOG_ERR("Failed to VLIBPortRangeAdd().");
                return -1;
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
        return 0;
    });
}
