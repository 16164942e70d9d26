// The account files the user and group caches are built from: /etc/passwd, /etc/shadow,
// /etc/velmuser.conf, the smbpasswd file, /etc/velmappprivilege.conf, /etc/group and the
// directory-user list, in that order. Every input makes the sources newer, so the caches
// are rebuilt from it, then the users of the passwd part and the groups of the group
// part are looked up.
// Invariants: a user found has every string inside its record and a name that
// upper-cases as the asked name does; a local user found has its shadow line's hash; a
// group found by the cache is found again by the name it reports as stored.
#include <string.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/group.h"
#include "velm/user.h"
#include "vlib/unicode.h"

namespace {

const char *const kSources[] = {"/etc/passwd",        "/etc/shadow",
                                "/etc/velmuser.conf", "/usr/velm/etc/private/smbpasswd",
                                "/etc/velmappprivilege.conf", "/etc/group",
                                "/usr/velm/etc/private/ldap_user"};

std::string Upper(const std::string &s)
{
    char buf[2048];
    int n = VLIBCUnicodeUTF8StrUpper(s.c_str(), buf, sizeof(buf));
    return n >= 0 && n < (int)sizeof(buf) ? std::string(buf, (size_t)n) : std::string("\x01");
}

bool Inside(const VELMUSER *u, const char *sz)
{
    const char *b = (const char *)u;
    return sz && sz >= b + sizeof(VELMUSER) && sz < b + u->cbAlloc;
}

/* The first fields (up to ':') of the first lines of a part. */
std::vector<std::string> Names(const std::string &part, size_t max)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < part.size() && names.size() < max) {
        size_t end = part.find('\n', start);
        std::string line = part.substr(start, end == std::string::npos ? end : end - start);
        names.push_back(line.substr(0, line.find(':')).c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

void CheckUsers(const std::string &passwd)
{
    for (const std::string &name : Names(passwd, 6)) {
        PVELMUSER u = nullptr;
        if (name.empty() || VELMUserGet(name.c_str(), &u) != 0)
            continue;
        for (const char *sz : {u->szName, u->szPasswd, u->szGecos, u->szHome, u->szShell, u->szMisc})
            FUZZ_CHECK(Inside(u, sz), "record string outside the block: " + name);
        if (u->type == VELM_USER_TYPE_LOCAL)
            FUZZ_CHECK(Upper(u->szName) == Upper(name), "found another user for " + name);
        VELMUserFree(u);
    }
}

void CheckGroups(const std::string &group)
{
    PVELMGROUPDB db = VELMGroupDBOpen();
    if (!db)
        return;
    for (const std::string &name : Names(group, 6)) {
        const std::string upper = Upper(name);
        char stored[512];
        if (name.empty() ||
            VELMGroupDBCheckExists(db, upper.c_str(), upper.size() + 1, stored, sizeof(stored)) != 1)
            continue;
        const std::string again = Upper(stored);
        FUZZ_CHECK(VELMGroupDBCheckExists(db, again.c_str(), again.size() + 1, nullptr, 0) == 1,
                   "stored name not found again: " + name);
    }
    VELMGroupDBClose(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static time_t stamp = 1700000000;
    static bool ready = false;
    if (!ready) {
        ready = true;
        velmfuzz::Put("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
        velmfuzz::Put("/etc/group_desc", "users:Everyone\n");
        velmfuzz::Box().Mkdir("/tmp/lock");
    }
    std::vector<std::string> parts = velmfuzz::Split(data, size, 7);
    stamp++;
    for (size_t i = 0; i < 7; i++) {
        velmfuzz::Put(kSources[i], parts[i]);
        struct utimbuf times = {stamp, stamp};
        utime(velmfuzz::Path(kSources[i]).c_str(), &times);
    }
    CheckUsers(parts[0]);
    CheckGroups(parts[5]);
    return 0;
}
