// The line of an account file whose name is exactly the one asked: the cache keys its lines by
// the upper-cased name, under which "ann" and "Ann" (or "straße" and "STRASSE") are one key.
#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

int velm::MatchingLine(const char *szSource, const std::function<bool(const std::string &)> &match,
                       std::string &line)
{
    EuidRoot asRoot;
    vlib::FilePtr fp(fopen(vlib::rooted(szSource).c_str(), "re"));
    if (!fp) {
        VLOG_ERR("fopen(%s) failed. %m", szSource);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    /* As the system's readers of these files do, the first line of a name counts. */
    while (vlib::ReadLine(fp.get(), line)) {
        if (line[0] == '#')
            continue;
        if (line.back() == '\n')
            line.pop_back();
        if (match(line))
            return 1;
    }
    line.clear();
    if (ferror(fp.get())) {
        VLOG_ERR("Fail to read %s. errno=%d/%m", szSource, errno);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}

int velm::ExactLine(const char *szSource, const std::string &name, std::string &line)
{
    return MatchingLine(
        szSource, [&](const std::string &l) { return l.find(':') == name.size() && l.compare(0, name.size(), name) == 0; },
        line);
}

int velm::ExactCachedLine(VLIB_BDB *pDb, const std::string &upper, const std::string &name, const char *szSource,
                          std::string &line)
{
    if (BdbGetText(pDb, upper.c_str(), upper.size() + 1, line) != 0) {
        line.clear();
        return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
    }
    if (line.find(':') == name.size() && line.compare(0, name.size(), name) == 0)
        return 1;
    return ExactLine(szSource, name, line);
}
