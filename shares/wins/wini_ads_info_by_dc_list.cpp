// "net ads info" of the first controller of the list that answers, into "adsinfo".
#include "join_int.hpp"
#include "vlib/log.h"

// Each entry may be a workgroup, a server name or an address, so it is tried as all three before
// the next entry gets its turn: two entries mean at most six runs. The first run that returns 0
// ends the search.
static int AdsInfo(const char *szDCList)
{
    const std::string file = velm::PrivatePath("adsinfo");
    for (const std::string &entry : velm::ControllerEntries(szDCList)) {
        for (const char *flag : {"-w", "-S", "-I"}) {
            if (velm::ToolOutputInto({velm::kNet, "ads", "info", flag, entry}, file) == 0)
                return 0;
        }
    }
    VLIB_ERR(VLIB_ERR_CHILD);
    return -1;
}

int WINIAdsInfoByDCList(const char *szDCList)
{
    if (!szDCList || !*szDCList) {
        VLOG_ERR("Invalid parameter, empty IP list");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string list;
    // The tool is given the list this check fills in, not the caller's text.
    if (!velm::JoinHostListUsable(szDCList, list)) {
        VLOG_ERR("Invalid parameter, bad IP list");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] { return AdsInfo(list.c_str()); });
}
