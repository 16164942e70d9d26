// The name and uid files from /etc/passwd.
#include <errno.h>

#include <unordered_set>

#include "user_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

/* The keys (upper-cased names) and the names of the lines stored. */
struct Seen {
    std::unordered_set<std::string> keys, names;
};

}  // namespace

/* The system's look-ups take the first line of a name: a later one is skipped (by name,
 * in any letters, since the cache keys names so). */
static int StorePasswdLine(PVELMUSERDB pDb, const std::string &line, Seen &seen)
{
    size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1), c3 = line.find(':', c2 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || c3 == std::string::npos)
        return 0;
    std::string upper;
    if (!velm::UpperName(line.substr(0, c1).c_str(), 492, upper)) {
        VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", line.substr(0, c1).c_str());
        return 0;
    }
    const bool later = !seen.keys.insert(upper).second;
    const bool twin = seen.names.insert(line.substr(0, c1)).second && later;
    const std::string uidField = line.substr(c2 + 1, c3 - c2 - 1);
    uint32_t uid = 0;
    const bool numbered = velm::ParseAccountNumber(uidField, uid) && (uid != 0 || uidField[0] == '0');
    if (later) {
        VLOG(LOG_NOTICE, "a later /etc/passwd line of user [%s] is skipped", line.substr(0, c1).c_str());
        // A name that upper-cases as an earlier one ("straße", "STRASSE") is another account:
        // its number leads to the key (after any earlier line's of the number, which the
        // look-up reads first), and a look-up by number reads its own lines.
        return twin && numbered ? velm::BdbSetText(pDb->pUid, velm::IdKey(uid), upper) : 0;
    }
    if (!numbered) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    if (velm::BdbSetText(pDb->pName, upper, line) != 0 ||
        velm::BdbSetText(pDb->pUid, velm::IdKey(uid), upper) != 0) {
        VLOG_ERR("VLIBCBdbSet() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}

int UserDBPasswdBuild(PVELMUSERDB pDb)
{
    VLIB_CHECK_ARG(nullptr != pDb && nullptr != pDb->pName && nullptr != pDb->pUid, -1);
    return velm::NoThrow([&] {
        vlib::FilePtr fp(fopen(vlib::rooted("/etc/passwd").c_str(), "re"));
        if (!fp) {
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        std::string line;
        Seen seen;
        while (vlib::ReadLine(fp.get(), line)) {
            if (line[0] == '#')
                continue;
            if (line.back() == '\n')
                line.pop_back();
            if (StorePasswdLine(pDb, line, seen) != 0)
                return -1;
        }
        if (ferror(fp.get())) {
            VLOG_ERR("feof failed. errno=%d/%m", errno);
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        return 0;
    });
}
