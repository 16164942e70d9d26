/*
 * Decides which volumes a service may use and handles its folders on them. ServiceVolumeRuleOf
 * makes a rule from a service's record; ServiceVolumes lists volumes by it and ServiceVolumeUsable
 * judges one. Opening and removing split a path at the volume root that VELMVolumePathParse finds,
 * refuse the root itself and walk down from there.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace velm {

ServiceVolumeRule ServiceVolumeRuleOf(const VELM_SERVICE_INFO &info)
{
    // Id 0 gets internal volumes without exclusions, whatever its other fields hold.
    if (info.id == 0)
        return {VELM_SERVICE_VOL_INTERNAL, 0};
    return {info.volumeKinds ? info.volumeKinds : VELM_SERVICE_VOL_INTERNAL, info.fsExclusions};
}

bool ServiceVolumeUsable(const ServiceVolumeRule &rule, const VELMVOLINFOLIST &vol)
{
    if (!(vol.volType & rule.kinds) || !vol.mounted || !vol.writable)
        return false;
    if (rule.exclusions == 0)
        return true;
    // Codes outside the table never pass a mask.
    return vol.fsType >= 0 && vol.fsType <= 6 && !(rule.exclusions & (1 << vol.fsType));
}

ServiceVolumes::ServiceVolumes(const VELMVOLINFOLIST *pGiven, const ServiceVolumeRule &rule) : pList_(pGiven)
{
    if (!pGiven) {
        pOwned_ = VELMMountVolAllEnum(0, rule.kinds);
        pList_ = pOwned_;
    }
}

ServiceVolumes::~ServiceVolumes()
{
    // Frees only the list enumerated here; one passed in stays the caller's.
    VELMMountVolInfoListFree(pOwned_);
}

bool IsVolumeRoot(const char *szPath)
{
    VOLUME_PATH_INFO info;
    return szPath && VELMVolumePathParse(szPath, &info) == 0 && strcmp(info.szVolPath, szPath) == 0;
}

bool ServicePathBelowVolume(const std::string &path, bool noLinks)
{
    VOLUME_PATH_INFO info;
    if (VELMVolumePathParse(path.c_str(), &info) != 0)
        return false;
    std::string root = info.szVolPath;
    // The slash test keeps /volume10/x from passing as a path below /volume1.
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;
    size_t pos = root.size() + 1;
    // Using <= lets a trailing slash yield an empty last part, which is refused.
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..")
            return false;
        struct stat st;
        // Each prefix is tested in turn, down to the full path; a name that does not exist yet
        // passes.
        if (noLinks && lstat(vlib::HostPath(path.substr(0, end)).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
        pos = end + 1;
    }
    return true;
}

bool ServicePathCopy(const std::string &text, char *szBuf, int cbBuf)
{
    // The terminator needs room too: 9 characters take a buffer of 10.
    if (text.size() >= (size_t)cbBuf) {
        VLIB_ERR(VELM_ERR_SERVICE_PATH_LONG);
        return false;
    }
    memcpy(szBuf, text.c_str(), text.size() + 1);
    return true;
}

int ServiceFolderOpen(const std::string &path)
{
    VOLUME_PATH_INFO vol;
    // The extra 1 also refuses a root followed by just a slash, which would leave no name to open.
    if (VELMVolumePathParse(path.c_str(), &vol) != 0 || path.size() <= strlen(vol.szVolPath) + 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::WalkOpenBelow(vlib::HostPath(vol.szVolPath).c_str(), path.substr(strlen(vol.szVolPath) + 1),
                               O_RDONLY | O_DIRECTORY);
}

int ServiceRemoveTree(const char *szFlag, const std::string &path)
{
    VOLUME_PATH_INFO vol;
    if (VELMVolumePathParse(path.c_str(), &vol) != 0 || path.size() <= strlen(vol.szVolPath) + 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The folders on the way are walked once, from the volume's root, and rm is given the
    // folder that holds the tree by its descriptor: a link another user swaps in above the
    // tree after a check never takes the removal elsewhere (rm never follows the last name).
    vlib::UniqueFd root(open(vlib::HostPath(vol.szVolPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string leaf;
    vlib::UniqueFd parent(root.Ok() ? vlib::WalkParentAt(root.Get(), path.substr(strlen(vol.szVolPath) + 1), leaf)
                                    : -1);
    // A missing folder on the way leaves nothing to remove, so it counts as success.
    if (!parent.Ok())
        return errno == ENOENT ? 0 : -1;
    // The path runs through the parent's descriptor, which must stay open until rm has finished.
    return vlib::RunRooted("/bin/rm", szFlag, (vlib::FdPath(parent.Get()) + "/" + leaf).c_str());
}

}  // namespace velm
