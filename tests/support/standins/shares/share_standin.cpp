/*
 * Answers the storage library's share look-ups from one in-memory state that a test fills and
 * reads through the static methods. Each look-up first journals its call, then checks its
 * arguments and then applies the set failure, so a refused call is listed too. Enumeration and
 * look-up by name read the table of added shares, while the map look-up reads a file under the
 * test's root and consults the table just for a name clash. Records come from one helper and are
 * counted until released, which shows leaks.
 */
#include "share_standin.hpp"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szlist.h"

namespace {

struct State {
    std::map<std::string, std::string> shares;
    std::vector<std::string> calls;
    int failCode = 0;
    int alive = 0;
};

State &S()
{
    // Built at the first call, so the state is ready even when another file's static initializer
    // adds shares.
    static State s;
    return s;
}

/* One block: the record, then name and path; the other strings are the block's last byte. */
PVELMSHARE Make(const std::string &name, const std::string &path)
{
    // The 3 is two terminators and the shared empty string: name "a" and path "/v" take 1 + 2 + 3
    // = 6 bytes after the record.
    size_t cb = sizeof(VELMSHARE) + name.size() + path.size() + 3;
    char *block = (char *)calloc(1, cb);
    if (!block)
        return nullptr;
    PVELMSHARE p = (PVELMSHARE)block;
    char *strings = block + sizeof(VELMSHARE);
    memcpy(strings, name.c_str(), name.size() + 1);
    memcpy(strings + name.size() + 1, path.c_str(), path.size() + 1);
    char *empty = block + cb - 1;
    p->szName = strings;
    p->szPath = strings + name.size() + 1;
    p->szComment = p->szDenyList = p->szRWList = p->szROList = empty;
    p->fType = VELM_SHARE_RW;
    p->cbAlloc = p->cbUsed = (int)cb;
    ++S().alive;
    return p;
}

bool Failing()
{
    if (!S().failCode)
        return false;
    VLIBCErrSet(S().failCode);
    return true;
}

std::string MapValue(const std::string &section, const char *szKey)
{
    char value[1024] = "";
    if (VLIBCFileGetSectionValue(vlib::rooted("/usr/velm/etc/share_right.map").c_str(), section.c_str(), szKey,
                                 value, sizeof(value)) < 0)
        return "";
    return value;
}

int MapGet(const std::string &key, PVELMSHARE *ppShare, int depth)
{
    if (access(vlib::rooted("/usr/velm/etc/share_right.map").c_str(), F_OK) != 0)
        return 0;
    std::string guid = MapValue(key, "guid");
    // A guid names another section to read instead. Four such hops are followed; at depth 4 the
    // guid is ignored and that section's own display name counts, so two sections naming each
    // other still come to an end.
    if (!guid.empty() && depth < 4)
        return MapGet(guid, ppShare, depth + 1);
    std::string name = MapValue(key, "display name");
    if (name.empty())
        return 0;
    *ppShare = Make(name, MapValue(key, "path"));
    if (!*ppShare) {
        VLIBCErrSet(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // The record is already handed out here, so the caller has to release it after a 2 as well as
    // after a 1.
    if (S().shares.count(name)) {
        VLIBCErrSet(VELM_ERR_SHARE_EXISTS);
        return 2;
    }
    return 1;
}

}  // namespace

void velmtest::ShareStandin::Reset() { S() = State{}; }
void velmtest::ShareStandin::Add(const std::string &name, const std::string &path) { S().shares[name] = path; }
void velmtest::ShareStandin::FailWith(int code) { S().failCode = code; }
std::vector<std::string> velmtest::ShareStandin::Calls() { return S().calls; }
int velmtest::ShareStandin::Alive() { return S().alive; }

extern "C" int VELMShareEnum(PVLIB_SZLIST *ppList, int mask)
{
    S().calls.push_back("enum " + std::to_string(mask));
    if (!ppList || !*ppList) {
        VLIBCErrSet(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (Failing())
        return -1;
    int n = 0;
    for (const auto &[name, path] : S().shares) {
        bool onEsata = path.rfind("/volumeSATA", 0) == 0;
        // Bit 4 keeps just the shares whose path begins with /volumeSATA; the other bits change
        // nothing.
        if ((mask & 4) && !onEsata)
            continue;
        if (VLIBCSzListPush(ppList, name.c_str()) < 0)
            return -1;
        ++n;
    }
    return n;
}

extern "C" int VELMShareGet(const char *szName, PVELMSHARE *ppShare)
{
    S().calls.push_back(std::string("get ") + (szName ? szName : "(null)"));
    if (!szName || !ppShare) {
        VLIBCErrSet(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (Failing())
        return -1;
    auto it = S().shares.find(szName);
    if (it == S().shares.end()) {
        VLIBCErrSet(VELM_ERR_SHARE_NOT_FOUND);
        return -1;
    }
    *ppShare = Make(it->first, it->second);
    if (!*ppShare) {
        VLIBCErrSet(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return 0;
}

extern "C" void VELMShareFree(PVELMSHARE pShare)
{
    if (!pShare)
        return;
    --S().alive;
    free(pShare);
}

extern "C" int VELMShareMapGet(const char *szKey, PVELMSHARE *ppShare)
{
    S().calls.push_back(std::string("map ") + (szKey ? szKey : "(null)"));
    if (!szKey || !szKey[0] || !ppShare) {
        VLIBCErrSet(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (Failing())
        return -1;
    return MapGet(szKey, ppShare, 0);
}
