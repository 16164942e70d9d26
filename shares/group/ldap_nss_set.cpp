// One service word of a database line of /etc/nsswitch.conf, matched and removed as a
// whole blank-separated word after the colon.
#include <string.h>

#include <string>

#include "user/user_int.hpp"
#include "velm/group.h"
#include "vlib/fileutil.h"
#include "vlib/linefile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* Start of the first whole word equal to szWord after the first ':'; npos when none. */
size_t FindWord(const std::string &line, const std::string &word)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos || word.empty())
        return std::string::npos;
    for (size_t pos = line.find(word, colon + 1); pos != std::string::npos;
         pos = line.find(word, pos + 1)) {
        size_t end = pos + word.size();
        bool startOk = pos == colon + 1 || IsBlank(line[pos - 1]);
        bool endOk = end == line.size() || IsBlank(line[end]);
        if (startOk && endOk)
            return pos;
    }
    return std::string::npos;
}

/* Removes the word at pos with the blank before it (or the bare word right after the
 * colon). */
std::string RemoveWord(const std::string &line, size_t pos, size_t len)
{
    if (pos > 0 && IsBlank(line[pos - 1]))
        return line.substr(0, pos - 1) + line.substr(pos + len);
    return line.substr(0, pos) + line.substr(pos + len);
}

int EnsureNsswitch(const std::string &conf)
{
    if (VLIBCFileExist(conf.c_str()))
        return 0;
    const std::string defaults = vlib::rooted("/etc.defaults/nsswitch.conf");
    VLOG_ERR("File %s is not found, trying to copy from %s", conf.c_str(), defaults.c_str());
    if (VLIBCExec(vlib::rooted("/bin/cp").c_str(), defaults.c_str(), conf.c_str(), nullptr,
                  nullptr) != 0) {
        VLOG_ERR("File %s is not found", defaults.c_str());
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return -1;
    }
    return 0;
}

int NssSet(const char *szDatabase, const char *szService, int on)
{
    const std::string conf = vlib::rooted("/etc/nsswitch.conf");
    if (EnsureNsswitch(conf) != 0)
        return -1;
    const std::string prefix = std::string(szDatabase) + ":";
    char szLine[1024] = "";
    int got = VLIBCFileGetLine(conf.c_str(), prefix.c_str(), szLine, sizeof(szLine),
                               VLIB_LINE_PREFIX);
    if (got < 0) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    if (got == 0)
        return 0;
    const std::string line = szLine, service = szService;
    size_t pos = FindWord(line, service);
    std::string newLine;
    if (on && pos == std::string::npos)
        newLine = line + " " + service;
    else if (!on && pos != std::string::npos)
        newLine = RemoveWord(line, pos, service.size());
    else
        return 0;
    /* The line is found by its start, as it was read: "shadow:" must not replace the
     * "gshadow:" line. */
    return VLIBCFileSetLine(conf.c_str(), prefix.c_str(), newLine.c_str(), VLIB_LINE_PREFIX) < 0
               ? -1
               : 0;
}

}  // namespace

int VELMLDAPNssSet(const char *szDatabase, const char *szService, int on)
{
    VLIB_CHECK_ARG(((void *)0) != szDatabase, -1);
    VLIB_CHECK_ARG(NULL != szService, -1);
    return velm::NoThrow([&] { return NssSet(szDatabase, szService, on); });
}
