// smb.conf as the share database reads it. Every input becomes a newer smb.conf, so the
// next open rebuilds the database from it; then every share is listed, looked up by
// name and by its path, and smb.conf is regenerated and read back.
// Invariants: a share found has every string inside its record, a valid name, an absolute
// path of one line (a stored share is read as it stands, inside a volume or not), and list
// entries without quotes; the file regenerated from the database gives the same shares
// again, with the same paths.
#include <string.h>
#include <utime.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "velm/share.h"

namespace {

bool Inside(const VELMSHARE *s, const char *sz)
{
    const char *b = (const char *)s;
    return sz && sz >= b + sizeof(VELMSHARE) && sz < b + s->cbUsed;
}

std::vector<std::string> Shares()
{
    std::vector<std::string> names;
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    if (list && VELMShareEnum(&list, VELM_SHARE_ENUM_ALL) >= 0)
        for (int i = 0; i < list->nItem; i++)
            names.push_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    return names;
}

void Touch(time_t stamp)
{
    struct utimbuf times = {stamp, stamp};
    utime(velmfuzz::Path(VELM_SMB_CONF).c_str(), &times);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static time_t stamp = 1700000000;
    static bool ready = false;
    if (!ready) {
        ready = true;
        velmfuzz::Put("/etc/passwd", "ann:x:1026:100::/var/services/homes/ann:/bin/sh\n");
        velmfuzz::Put("/etc/shadow", "ann:*:19000:0:99999:7:::\n");
        velmfuzz::Put("/etc/group", "users:x:100:ann\n");
        velmfuzz::Put("/etc/group_desc", "users:Everyone\n");
        velmfuzz::Put("/etc/velmuser.conf", "ann:0:\n");
        velmfuzz::Put("/etc/velmappprivilege.conf", "");
        velmfuzz::Put("/usr/velm/etc/private/smbpasswd", "");
        velmfuzz::Put("/etc/velminfo.conf", "ldapbinded=\"no\"\n");
        velmfuzz::Put("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\n");
        velmfuzz::Box().Mkdir("/tmp/lock");
    }
    velmfuzz::Put(VELM_SMB_CONF, std::string_view((const char *)data, size));
    Touch(++stamp);
    const std::vector<std::string> names = Shares();
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        PVELMSHARE s = nullptr;
        FUZZ_CHECK(VELMShareGet(name.c_str(), &s) == 0, "listed but not found: " + name);
        for (const char *sz : {s->szName, s->szComment, s->szPath, s->szDenyList, s->szRWList,
                               s->szROList})
            FUZZ_CHECK(Inside(s, sz), "record string outside the block: " + name);
        FUZZ_CHECK(BlVLIBIsShareName(s->szName) == 1, "invalid name stored: " + name);
        FUZZ_CHECK(s->szPath[0] == '/' && !strpbrk(s->szPath, "\r\n"), "bad path: " + name);
        for (const char *list : {s->szDenyList, s->szRWList, s->szROList})
            FUZZ_CHECK(!strchr(list, '"'), "list entry the file server reads otherwise: " + name);
        paths.push_back(s->szPath);
        PVELMSHARE byPath = nullptr;
        FUZZ_CHECK(VELMShareGetByAttrStr(s->szPath, VELM_SHARE_ATTR_PATH, &byPath) == 0,
                   "path not found: " + std::string(s->szPath));
        VELMShareFree(byPath);
        VELMShareFree(s);
    }
    PVELMSHAREDB db = VELMShareDBOpenDefault();
    if (!db)
        return 0;
    const int dumped = VELMShareDBDump(db);
    VELMShareDBClose(db);
    if (dumped != 0)
        return 0;
    Touch(++stamp);
    FUZZ_CHECK(Shares() == names, "the regenerated smb.conf gives other shares");
    for (size_t i = 0; i < names.size(); i++) {
        PVELMSHARE s = nullptr;
        FUZZ_CHECK(VELMShareGet(names[i].c_str(), &s) == 0 && paths[i] == s->szPath,
                   "the regenerated smb.conf gives another path: " + names[i]);
        VELMShareFree(s);
    }
    return 0;
}
