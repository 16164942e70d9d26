// The domain's NetBIOS name kept in "workgroup" ("Workgroup: NAME").
#include <string.h>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

static int ReadWorkgroup(char *szBuf, size_t cbBuf)
{
    vlib::FilePtr fp(fopen(velm::PrivatePath("workgroup").c_str(), "re"));
    if (!fp) {
        VLIBCLog(LOG_ERR, "can't open workgroup file (2)\n");
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    std::string line;
    // Only the first line is read; an empty one or a bare line end counts as no information.
    if (!vlib::ReadLine(fp.get(), line) || line.empty() || line == "\n") {
        VLIBCLog(LOG_ERR, "%s(%d) can't get workgroup information\n", "WINIReadADSWorkgroup",
                 __LINE__);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (line.back() == '\n')
        line.pop_back();
    // The name is all that follows the first blank: in "Workgroup: EXAMPLE" the blank is at 10 and
    // the name starts at 11. A line without a blank gives an empty name and fails below.
    size_t blank = line.find(' ');
    std::string name = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (name.empty()) {
        VLIBCLog(LOG_ERR, "can't get workgroup name from file (1)\n");
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    // c_str() ends at a zero byte, so the validity test alone would see just the part before one.
    if (name.find('\0') != std::string::npos || !velm::JoinNetbiosNameValid(name.c_str())) {
        VLOG_ERR("workgroup file holds a name that cannot be used");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::CopyWhole(name.c_str(), szBuf, cbBuf);
}

int WINIReadADSWorkgroup(char *szBuf, size_t cbBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf && 0 < cbBuf, -1);
    return velm::NoThrow([&] { return ReadWorkgroup(szBuf, cbBuf); });
}
