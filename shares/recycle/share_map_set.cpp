#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "recycle_int.hpp"
#include "share/share_int.hpp"
#include "vlib/filelock.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/rewrite.hpp"
#include "vlib/sectfile.h"
#include "vlib/walk.hpp"

using velm::recycle::HashHolder;

namespace {

const char kBodyFormat[] = "\t%s=%s\n";

bool MapCreate(const std::string &map)
{
    int fd = open(map.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST)
        return true;
    if (fd < 0) {
        VLOG_ERR("Failed to create /usr/velm/etc/share_right.map, errno=%m");
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    fchmod(fd, 0644);
    close(fd);
    return true;
}

/* The whole of a file of this system's folder, never blocking; false with 0x0A00. */
bool BytesOf(int dirFd, const char *szName, std::string &bytes)
{
    vlib::UniqueFd fd(openat(dirFd, szName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    vlib::LineScanner lines(fd.Get());
    std::string_view line;
    bytes.clear();
    while (fd.Ok() && lines.Next(line))
        bytes.append(line);
    if (fd.Ok() && !lines.Failed())
        return true;
    VLIB_ERR(VLIB_ERR_READ);
    return false;
}

/* A copy of the map beside it, made for one change alone: the change's steps edit the
 * copy, which then takes the map's place in one rewrite, so that a step that fails leaves
 * the map as it was (never a section taken out before the one in its place is written). */
class MapCopy {
public:
    ~MapCopy()
    {
        if (!name_.empty())
            unlinkat(dir_.Get(), name_.c_str(), 0);
    }
    bool Make(const std::string &map)
    {
        const size_t slash = map.rfind('/');
        dir_.Reset(open(map.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        leaf_ = map.substr(slash + 1);
        std::string bytes;
        if (!dir_.Ok() || !BytesOf(dir_.Get(), leaf_.c_str(), bytes))
            return Failed(map);
        vlib::UniqueFd fd(vlib::MakeTempAt(dir_.Get(), "." + leaf_ + ".", 0644, name_));
        if (!fd.Ok() || write(fd.Get(), bytes.data(), bytes.size()) != (ssize_t)bytes.size())
            return Failed(map);
        path_ = map.substr(0, slash + 1) + name_;
        return true;
    }
    const std::string &Path() const { return path_; }
    /* The edited copy in the map's place (its owner and mode kept, synced). */
    bool Put(const std::string &map) const
    {
        std::string bytes;
        return BytesOf(dir_.Get(), name_.c_str(), bytes) && vlib::ReplaceFile(map.c_str(), bytes) == 0;
    }

private:
    bool Failed(const std::string &map)
    {
        VLOG_ERR("Failed to copy %s for its change, errno=%m", map.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    vlib::UniqueFd dir_;
    std::string leaf_, name_, path_;
};

/* The map's reader trims each value and drops one pair of double quotes around it: a
 * value that it would read otherwise (a comment with blanks at an end, or in quotes) is
 * written between double quotes. */
bool QuoteForReader(PVLIB_SZHASH *ppConf)
{
    PVLIB_SZLIST keys = VLIBCSzListAlloc(1024);
    bool ok = keys && VLIBCSzHashEnumKey(*ppConf, &keys) >= 0;
    for (int i = 0; ok && i < keys->nItem; i++) {
        const char *key = VLIBCSzListGet(keys, i);
        const std::string value = VLIBCSzHashGetValue(*ppConf, key);
        const bool edge = !value.empty() && (strchr(" \t", value.front()) || strchr(" \t", value.back()));
        const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
        if (edge || quoted)
            ok = VLIBCSzHashSetValue(ppConf, key, ("\"" + value + "\"").c_str()) >= 0;
    }
    VLIBCSzListFree(keys);
    if (!ok)
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    return ok;
}

/* A GUID names a section: it may hold no bracket and no line end. */
bool GuidIsSafe(const char *szGuid)
{
    return !szGuid || (*szGuid && !strpbrk(szGuid, "[]\r\n"));
}

/* Share names and disk GUIDs share the map's section names: a share's name section
 * never overwrites a disk's section, nor a GUID section another share's own. */
bool NamesApart(const char *szMap, const char *szOldName, const char *szCur, const char *szGuid)
{
    for (const char *szName : {szOldName, szCur}) {
        if (velm::recycle::MapSectionOfDisk(szMap, szName) != 0) {
            VLOG_ERR("share name [%s] names a disk's section of the share map, refused", szName);
            VLIB_ERR(VELM_ERR_SHARE_EXISTS);
            return false;
        }
    }
    if (szGuid && velm::recycle::MapSectionOfShare(szMap, szGuid, szOldName, szCur) != 0) {
        VLOG_ERR("GUID [%s] names another share's section of the share map, refused", szGuid);
        VLIB_ERR(VELM_ERR_SHARE_EXISTS);
        return false;
    }
    return true;
}

struct MapWrite {
    std::string map;
    const char *oldName;
    const char *cur;
    const char *guid;
    PVLIB_SZHASH conf;
    PVLIB_SZHASH guidBody;

    bool Set(const char *szSection, const char *szNewName, const VLIB_SZHASH *pBody)
    {
        int ret = VLIBCFileSetSection(map.c_str(), szSection, szNewName, pBody, kBodyFormat);
        if (ret == 0)
            ret = VLIBCFileAddSection(map.c_str(), szNewName ? szNewName : szSection, pBody,
                                      kBodyFormat);
        if (ret < 0)
            VLOG_ERR("Failed to set section on /usr/velm/etc/share_right.map:[%s], ret=%d, "
                     "velmerr=0x%04X", szSection, ret, VLIBCErrGet());
        return ret >= 0;
    }
    bool Add(const char *szSection, const VLIB_SZHASH *pBody)
    {
        int ret = VLIBCFileAddSection(map.c_str(), szSection, pBody, kBodyFormat);
        if (ret < 0)
            VLOG_ERR("Failed to add section on /usr/velm/etc/share_right.map:[%s], ret=%d, "
                     "velmerr=0x%04X", szSection, ret, VLIBCErrGet());
        return ret >= 0;
    }

    /* A section of the name taken out (none there is no failure). */
    bool Remove(const char *szSection)
    {
        if (VLIBCFileRemoveSection(map.c_str(), szSection) >= 0)
            return true;
        VLOG_ERR("Failed to remove section on /usr/velm/etc/share_right.map:[%s], velmerr=0x%04X",
                 szSection, VLIBCErrGet());
        return false;
    }
    bool Existing()
    {
        if (strcmp(cur, oldName) != 0 && !Remove(cur))
            return false;
        if (guid && strcmp(guid, oldName) != 0)
            return Set(guid, nullptr, conf) && Set(oldName, cur, guidBody);
        return Set(oldName, cur, conf);
    }
    bool Fresh()
    {
        if (!Add(guid ? guid : cur, conf))
            return false;
        if (guid && strcmp(guid, cur) != 0)
            return Remove(cur) && Add(cur, guidBody);
        return true;
    }
};

/* Under lock_smb: the share's section of smb.conf it copies and the map it edits. */
int MapSet(const char *szOldName, const VELMSHARE *pShare, const char *szGuid)
{
    const char *cur = pShare->szName && strcmp(pShare->szName, szOldName) != 0 ? pShare->szName
                                                                               : szOldName;
    HashHolder conf, section, guidBody;
    conf.p = VLIBCSzHashAlloc(1024);
    section.p = VLIBCSzHashAlloc(1024);
    guidBody.p = VLIBCSzHashAlloc(1024);
    if (!conf.p || !section.p || !guidBody.p) {
        VLOG_ERR("Failed to allocate hash, errno=0x%04X", VLIBCErrGet());
        return -1;
    }
    std::string smb = vlib::rooted(VELM_SMB_CONF);
    int ret = VLIBCFileGetSection(smb.c_str(), cur, &conf.p);
    if (ret <= 0) {
        VLOG_ERR("Failed to get %s from /usr/velm/etc/smb.conf, ret=%d, errno=0x%04X", cur, ret,
                 VLIBCErrGet());
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    VLIBCSzHashSetValue(&conf.p, "display name", cur);
    if (!QuoteForReader(&conf.p))
        return -1;
    bool external = velm::recycle::IsExternalPath(VLIBCSzHashGetValue(conf.p, "path"));
    if (!external && ShareNameIsMapped(szOldName, nullptr) == 0)
        return 0;
    const std::string map = vlib::rooted(VELM_SHARE_MAP);
    MapCopy copy;
    if (!MapCreate(map) || !NamesApart(map.c_str(), szOldName, cur, szGuid) || !copy.Make(map))
        return -1;
    MapWrite w{copy.Path(), szOldName, cur, szGuid, conf.p, guidBody.p};
    char known[256] = "";
    if (!w.guid && external &&
        VLIBCFileGetSectionValue(w.map.c_str(), szOldName, "guid", known, sizeof(known)) == 0 &&
        GuidIsSafe(known) && known[0])
        w.guid = known;
    if (w.guid)
        VLIBCSzHashSetValue(&guidBody.p, "guid", w.guid);
    w.guidBody = guidBody.p;
    const char *target = w.guid ? w.guid : szOldName;
    int exists = VLIBCFileGetSection(w.map.c_str(), target, &section.p);
    if (exists < 0) {
        VLOG_ERR("Failed to get section[%s] from /usr/velm/etc/share_right.map, velmerr=0x%04X",
                 target, VLIBCErrGet());
        return -1;
    }
    const char *indexed = VLIBCSzHashGetValue(section.p, "indexed");
    if ((pShare->status & VELM_SHARE_STATUS_MEDIAINDEX) || (indexed && strcasecmp(indexed, "yes") == 0))
        VLIBCSzHashSetValue(&conf.p, "indexed", "yes");
    w.conf = conf.p;
    return (exists > 0 ? w.Existing() : w.Fresh()) && copy.Put(map) ? 0 : -1;
}

}  // namespace

int VELMShareMapSet(const char *szOldName, const VELMSHARE *pShare, const char *szGuid)
{
    VLIB_CHECK_ARG(((void *)0) != szOldName, -1);
    VLIB_CHECK_ARG(((void *)0) != pShare, -1);
    VLIB_CHECK_ARG(GuidIsSafe(szGuid), -1);
    // The map's writers (a share change, a delete, callers with a disk's GUID) hold
    // lock_smb from their first read of the map to its rewrite: a copy made beside another
    // writer's change would put the map of before back.
    if (VLIBCFileLock(velm::kLockSmb | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLOG_ERR("Cannot lock smb.conf.");
        return -1;
    }
    int rc = MapSet(szOldName, pShare, szGuid);
    VLIBCFileUnlock(velm::kLockSmb);
    return rc;
}
