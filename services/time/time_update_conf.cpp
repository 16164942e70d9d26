/*
 * Requires a text, then leaves the update of the rooted NTP configuration file to the shared
 * line-file helper; szNewLine is passed on unchecked, null included.
 */
#include <string>

#include "services_int.hpp"
#include "velm/timezone.h"
#include "vlib/root.h"

int VELMTimeUpdateConf(const char *szText, const char *szNewLine)
{
    if (!szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        return velm::LineFileUpdate(vlib::rooted(VELM_NTP_CONF_PATH).c_str(), "ntp.conf", szText,
                                    szNewLine);
    });
}
