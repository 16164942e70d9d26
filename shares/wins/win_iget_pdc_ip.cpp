// The controller address of the first line of "pdc_ip".
#include <string.h>

#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "wins_int.hpp"

// The room szBuf must have, terminator included; the function takes no size, so each caller has to
// provide this much.
static constexpr size_t kPdcIpSize = 16;

int VELMWinIGetPDCIP(char *szBuf)
{
    VLIB_CHECK_ARG(nullptr != szBuf, -1);
    return velm::NoThrow([&] {
        vlib::FilePtr fp(fopen(velm::PrivatePath("pdc_ip").c_str(), "re"));
        if (!fp) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        std::string line;
        if (!vlib::ReadLine(fp.get(), line)) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        // Cuts at the first colon or line end, so "dc1:389" becomes "dc1". An empty first line
        // passes and yields an empty string with result 1.
        line.resize(line.find_first_of(":\r\n") == std::string::npos ? line.size()
                                                                      : line.find_first_of(":\r\n"));
        // At most 15 characters pass, which leaves one byte for the terminator copied below.
        if (line.size() >= kPdcIpSize) {
            VLIB_ERR(VELM_ERR_ADDR_TOO_LONG);
            return -1;
        }
        memcpy(szBuf, line.c_str(), line.size() + 1);
        return 1;
    });
}
