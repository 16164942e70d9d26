/*
 * Tells whether a folder lies on an external volume, whose a section of the share map is, and
 * where a share's file-index companions live. Both map questions go through OwnDisplayName, which
 * passes on just the sections without a "guid", and then compare the display name with the
 * section's own name. A map that cannot be read gives -1, which callers must keep apart from a
 * plain no.
 */
#include <limits.h>
#include <string.h>

#include <string>

#include "recycle_int.hpp"
#include "velm/ea.h"
#include "velm/index.h"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/unicode.h"

namespace velm::recycle {

bool IsExternalPath(const char *szPath)
{
    // Just the start is compared, so "/volumeUSB1/share" matches as well.
    return szPath && (strncmp(szPath, "/volumeUSB", 10) == 0 || strncmp(szPath, "/volumeSATA", 11) == 0);
}

namespace {

/* The display name of a section without "guid": 1 with it (maybe empty), 0 the section is
 * absent or has a "guid", -1. */
int OwnDisplayName(const char *szMap, const char *szSection, std::string &name)
{
    HashHolder h;
    h.p = VLIBCSzHashAlloc(1024);
    if (!h.p) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int got = VLIBCFileGetSection(szMap, szSection, &h.p);
    if (got <= 0)
        return got;
    if (VLIBCSzHashGetValue(h.p, "guid"))
        return 0;
    const char *display = VLIBCSzHashGetValue(h.p, "display name");
    name = display ? display : "";
    return 1;
}

bool SameName(const std::string &a, const char *b)
{
    return b && VLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b) == 0;
}

}  // namespace

int MapSectionOfDisk(const char *szMap, const char *szSection)
{
    std::string name;
    int got = OwnDisplayName(szMap, szSection, name);
    if (got <= 0)
        return got;
    // Section [1234] with display name "Photos" gives 1; [photos] with "Photos" gives 0, as case
    // is ignored. An absent display name is read as empty and gives 1.
    return SameName(name, szSection) ? 0 : 1;
}

int MapSectionOfShare(const char *szMap, const char *szSection, const char *szName1,
                      const char *szName2)
{
    std::string name;
    int got = OwnDisplayName(szMap, szSection, name);
    if (got <= 0)
        return got;
    return SameName(name, szSection) && !SameName(name, szName1) && !SameName(name, szName2) ? 1 : 0;
}

int FindexPathGet(const char *szName, const char *szSuffix, char *szBuf, int cbBuf)
{
    char share[PATH_MAX];
    if (VELMSharePathGet(szName, share, sizeof(share)) < 0)
        return -1;
    char path[PATH_MAX];
    if (VELMEAPathGet(VELM_EA_TYPE_FILEDIR, share, szSuffix, path, sizeof(path),
                      VELM_EA_KIND_COMPANION) != 0)
        return -1;
    size_t len = strlen(path);
    // The ending NUL needs a byte too: a path of 63 bytes fits a buffer of 64, one of 64 is
    // refused and the buffer stays untouched.
    if (len >= (size_t)cbBuf) {
        VLIB_ERR(VELM_ERR_INDEX_TOO_LARGE);
        return -1;
    }
    memcpy(szBuf, path, len + 1);
    return (int)len;
}

}  // namespace velm::recycle
