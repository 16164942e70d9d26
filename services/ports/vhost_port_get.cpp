// The ports of the web server's "Listen" lines, read as the web server reads them:
// "Listen [address:]port [protocol]", the directive in any letter case, the port after the
// last ':' of the address ("10.0.0.1:8080", "[::]:8081"). "ListenBacklog 511" is no port.
#include <errno.h>
#include <stdio.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "services_int.hpp"
#include "svcconf/svcconf_int.hpp"
#include "velm/portconflict.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* The first argument of a "Listen" line; false for any other line. */
bool ListenArgument(std::string_view line, std::string_view *pArg)
{
    constexpr std::string_view kWord = "Listen";
    if (line.size() <= kWord.size() || strncasecmp(line.data(), kWord.data(), kWord.size()) != 0 ||
        !IsBlank(line[kWord.size()]))
        return false;
    line.remove_prefix(kWord.size());
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    size_t end = 0;
    while (end < line.size() && !IsBlank(line[end]))
        ++end;
    *pArg = line.substr(0, end);
    return true;
}

/* The port of "[address:]port": decimal, 1 to 65535, leading zeros read as the web server
 * reads them ("080" is port 80); 0 when there is none. */
int PortOf(std::string_view arg)
{
    size_t colon = arg.rfind(':');
    if (colon != std::string_view::npos) {
        /* An IPv6 address stands in brackets; its own colons are not the port's. */
        if (arg.front() == '[' && (colon == 0 || arg[colon - 1] != ']'))
            return 0;
        arg.remove_prefix(colon + 1);
    }
    if (arg.empty())
        return 0;
    while (arg.size() > 1 && arg.front() == '0')
        arg.remove_prefix(1);
    if (arg.size() > 5 || arg.front() == '0')
        return 0;
    int port = 0;
    for (char c : arg) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

int ReadPorts(const char *szFile, int *pPorts, int n)
{
    vlib::FilePtr in(fopen(szFile, "re"));
    if (!in) {
        VLOG_ERR("Fail to open [%s] file. errno=%d/%m", szFile, errno);
        return 0;
    }
    int count = 0;
    std::string raw;
    while (vlib::ReadLine(in.get(), raw)) {
        std::string_view line = velm::TrimBlanks(raw), arg;
        if (!ListenArgument(line, &arg))
            continue;
        if (count >= n) {
            VLOG_ERR("The number of virtual host port is greater than %d!!", n);
            return -1;
        }
        int port = PortOf(arg);
        if (port == 0) {
            std::string shown(line);
            VLOG_ERR("The line format is wrong!! szLine=%s.", shown.c_str());
            VLOG_ERR("Failed to parse value in the virtual host file [%s], szBuf=[%s]", szFile,
                     shown.c_str());
            continue;
        }
        pPorts[count++] = port;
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
