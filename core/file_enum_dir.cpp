// Lists a directory's entries (directories and/or regular files, links counted as what
// they point to) into a string list, optionally filtered by the line matcher.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>

#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/linefile.h"

namespace {

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

bool Wanted(const char *szDir, const char *szName, const char *szPattern, int flags)
{
    char szPath[4096];
    int n = snprintf(szPath, sizeof(szPath), "%s/%s", szDir, szName);
    struct stat st;
    if (n < 0 || n >= (int)sizeof(szPath) || stat(szPath, &st) != 0)
        return false;
    bool kind = ((flags & VELM_ENUM_DIR) && S_ISDIR(st.st_mode)) ||
                ((flags & VELM_ENUM_FILE) && S_ISREG(st.st_mode));
    return kind && (!szPattern || VLIBCFileLineMatch(szName, szPattern, flags));
}

}  // namespace

int VLIBCFileEnumDir(const char *szDir, const char *szPattern, PVLIB_SZLIST *ppList, int flags)
{
    if (!szDir || !ppList || !*ppList || flags < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!(flags & (VELM_ENUM_DIR | VELM_ENUM_FILE)))
        flags |= VELM_ENUM_DIR | VELM_ENUM_FILE;
    std::unique_ptr<DIR, DirCloser> dir(opendir(szDir));
    if (!dir) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    while (struct dirent *ent = readdir(dir.get())) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        if (!Wanted(szDir, ent->d_name, szPattern, flags))
            continue;
        /* A short list must not pass for the whole directory. */
        if (VLIBCSzListPush(ppList, ent->d_name) < 0)
            return -1;
    }
    return (*ppList)->nItem;
}
