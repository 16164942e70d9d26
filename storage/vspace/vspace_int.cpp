/*
 * Gives the layer functions their shared table of layers, value lookup, bounded copying and access
 * to the status file. VSpaceStatusPath first sets foreign files aside, then VSpaceFileOpen opens
 * with an ownership check. VSpaceEntriesScan does this under the exclusive lock and passes the
 * entry texts to a visitor, while VSpaceMapValuesOk refuses values that would break the line
 * format.
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vspace_int.hpp"

// Entries are written in this order under these names, so a changed name no longer matches lines
// already stored.
const velm::VSpaceLayerRow velm::kVSpaceLayerRows[3] = {
    {VSPACE_TYPE_HA, "HA"},
    {VSPACE_TYPE_SNAPSHOT_ORG, "SNAPSHOT_ORG"},
    {VSPACE_TYPE_FCACHE, "FCACHE"},
};

const char *velm::VSpaceValue(const VLIB_SZHASH *pMap, const char *szKey)
{
    const char *v = pMap ? VLIBCSzHashGetValue(pMap, szKey) : nullptr;
    return v && v[0] ? v : nullptr;
}

const char *velm::VSpaceLineKey(const char *szUuid, const VLIB_SZHASH *pMap)
{
    return szUuid && szUuid[0] ? szUuid : VSpaceValue(pMap, "UUID");
}

int velm::VSpaceCopyOut(const char *szValue, char *szOut, int cbOut)
{
    size_t len = strlen(szValue);
    // The end mark needs room: a 64-byte buffer takes 63 characters, and a longer value copies
    // nothing.
    if (len >= (size_t)cbOut) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szOut, szValue, len + 1);
    return 0;
}

FILE *velm::VSpaceFileOpen(const std::string &hostPath, const char *szMode)
{
    int flags;
    // O_TRUNC has to be given here, since fdopen does not empty the file for "w".
    switch (szMode[0]) {
    case 'r':
        flags = strchr(szMode, '+') ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (strchr(szMode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (strchr(szMode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return nullptr;
    }
    /* Only a file this system wrote is read or written: the status file lies in /tmp. */
    int fd = VLIBCFileRootOwnedOpen(hostPath.c_str(), flags, 0644);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, szMode);
    if (!fp)
        close(fd);
    return fp;
}

int velm::VSpaceEntriesScan(const std::function<bool(const std::string &entry)> &visit)
{
    FILE *lock = nullptr;
    // The lock is held during the visits, so a visitor must not call a function that takes it:
    // that call would retry until it gave up.
    FILE *fp = VELMVSpaceLayerOpen(&lock, "r");
    if (!fp) {
        VLIB_ERR(VLIB_ERR_PARSE);
        return -1;
    }
    std::string line;
    while (vlib::ReadLine(fp, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // For k="SPACE:/a" with a line end, eq is 1, start 3 and end 13 - 2 = 11, giving the 8
        // characters SPACE:/a; without the line end, 12 - 1 is 11 too.
        size_t start = eq + 2;
        size_t end = line.size() - (line.back() == '\n' ? 2 : 1);
        if (start > end)
            continue;
        if (visit(line.substr(start, end - start)))
            break;
    }
    VELMVSpaceLayerClose(fp, &lock);
    return 0;
}

bool velm::VSpaceStatusPath(std::string &hostPath)
{
    hostPath = vlib::rooted(kVSpaceStatusFile);
    /* Anything planted at its name in /tmp (a link, another user's file) is set aside
     * before it is read, edited or copied: the file is then missing. */
    if (VLIBCFileRootOwnedSetAside(hostPath.c_str()) < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    return true;
}

bool velm::VSpaceMapValuesOk(const VLIB_SZHASH *pMap)
{
    PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
    if (!keys || VLIBCSzHashEnumKey(pMap, &keys) < 0) {
        VLIBCSzListFree(keys);
        return false;
    }
    bool ok = true;
    for (int i = 0; ok && i < keys->nItem; ++i) {
        const char *v = VLIBCSzHashGetValue(pMap, VLIBCSzListGet(keys, i));
        // A comma would end the item early, and a quote or line end the entry; ':' may stay, as
        // the parser splits at the first one.
        ok = !v || !strpbrk(v, ",\"\r\n");
    }
    VLIBCSzListFree(keys);
    return ok;
}
