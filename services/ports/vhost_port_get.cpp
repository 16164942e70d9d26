#include <errno.h>
#include <stdio.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "velm/portconflict.h"
#include "vhost_lines.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

namespace {

int ReadPorts(const char *szFile, int *pPorts, int n)
{
    vlib::FilePtr in(fopen(szFile, "r"));
    if (!in) {
        VLOG_ERR("Fail to open [%s] file. errno=%d/%m", szFile, errno);
        return 0;
    }
    int count = 0;
    std::string raw;
    while (vlib::ReadLine(in.get(), raw)) {
        std::string_view line = velm::TrimBlanks(raw);
        if (line.substr(0, 6) != "Listen")
            continue;
        if (count >= n) {
            VLOG_ERR("The number of virtual host port is greater than %d!!", n);
            return -1;
        }
        std::string_view value;
        if (!velm::VHostValueOf(line, &value)) {
            std::string shown(line);
            VLOG_ERR("The line format is wrong!! szLine=%s.", shown.c_str());
            VLOG_ERR("Failed to parse value in the virtual host file [%s], szBuf=[%s]", szFile,
                     shown.c_str());
            continue;
        }
        pPorts[count++] = velm::VHostLeadingNumber(value);
    }
    return count;
}

}  // namespace

int VELMVHostPortGet(const char *szFile, int *pPorts, int n)
{
    if (!szFile || !pPorts || n <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameter!!");
        return -1;
    }
    return velm::Guarded(-1, [&] { return ReadPorts(szFile, pPorts, n); });
}
