// Lines of an account file stored under their upper-cased first field.
#include <unordered_set>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

int velm::LineFileBuild(VLIB_BDB *pDb, const char *szPath, const char *szSep, size_t cbUpper,
                        const char *szWhat)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    VLIB_CHECK_ARG(nullptr != szPath, -1);
    VLIB_CHECK_ARG(nullptr != szSep, -1);
    vlib::FilePtr fp(fopen(szPath, "re"));
    if (!fp) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    std::string line, upper;
    std::unordered_set<std::string> seen;
    for (int lineNo = 1; vlib::ReadLine(fp.get(), line); lineNo++) {
        if (line[0] == '#')
            continue;
        if (line.back() == '\n')
            line.pop_back();
        size_t sep = line.find_first_of(szSep);
        if (sep == std::string::npos) {
            /* The line itself is not logged: it may hold a password hash. */
            VLOG_ERR("%s format error, %s name at line %d", szPath, szWhat, lineNo);
            continue;
        }
        if (!UpperName(line.substr(0, sep).c_str(), cbUpper, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, %s line %d", szPath, lineNo);
            continue;
        }
        /* As the system's readers of these files do, the first line of a name counts. */
        if (!seen.insert(upper).second) {
            VLOG(LOG_NOTICE, "%s line %d repeats a %s name, skipped", szPath, lineNo, szWhat);
            continue;
        }
        if (BdbSetText(pDb, upper, line) != 0) {
            VLOG_ERR("VLIBCBdbSet() failed! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
    }
    if (ferror(fp.get())) {
        VLOG_ERR("Fail to read the end of the file. errno=%d/%m", errno);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    return 0;
}
