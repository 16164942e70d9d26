// The second half of the copy phase: what the run staged on the volume is put in place, and
// undone again, entry by entry, from what the stage folder holds: a run stopped or cut off
// anywhere gives the patch directory back what it took and the volume what stood there.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flash_int.hpp"
#include "updt/relocate.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"
#include "volume_int.hpp"

using vlib::UniqueFd;

namespace {

struct Opened {
    std::string volume, stageName;
    UniqueFd vol, stage;
};

// The volume and the run's folder on it; false with errno ENOENT when either is gone.
bool OpenStage(Opened &o, const char *szVolume, const char *szStage)
{
    o.volume = szVolume ? szVolume : "";
    o.stageName = szStage ? szStage : "";
    if (o.volume.empty() || o.stageName.empty() ||
        o.stageName.rfind(updtvol::kStagePrefix, 0) != 0 ||
        o.stageName.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    o.vol = UniqueFd(vlib::WalkOpen(o.volume, O_RDONLY | O_DIRECTORY));
    if (o.vol.Ok())
        o.stage = UniqueFd(vlib::WalkOpenAt(o.vol.Get(), o.stageName, O_RDONLY | O_DIRECTORY, 0,
                                            vlib::kWalkOurs));
    return o.stage.Ok();
}

std::vector<std::string> ReadList(int stageFd, const char *szList)
{
    std::string text;
    updtvol::ReadSmall(stageFd, szList, text);
    return updtvol::SplitLines(text);
}

bool Listed(const std::vector<std::string> &list, const std::string &name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string JoinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &l : lines)
        text += l + "\n";
    return text;
}

// Both names of the system archive stand aside for either form: the next start must find
// one archive, of one version.
std::vector<std::string> AsideNames(const std::string &name)
{
    if (updtvol::IsSystemArchive(name))
        return {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ};
    return {name};
}

bool SetAside(Opened &o, int asideFd, const std::string &name)
{
    for (const std::string &n : AsideNames(name)) {
        if (!updtvol::Present(o.vol.Get(), n))
            continue;
        if (renameat(o.vol.Get(), n.c_str(), asideFd, n.c_str()) != 0 || fsync(asideFd) != 0 ||
            fsync(o.vol.Get()) != 0) {
            VLOG_ERR("fail to set %s/%s aside [%m]", o.volume.c_str(), n.c_str());
            return false;
        }
    }
    return true;
}

bool PlaceOne(Opened &o, int asideFd, const std::string &name)
{
    if (!SetAside(o, asideFd, name) || !updtvol::PlaceEntry(o.stage.Get(), o.vol.Get(), name)) {
        VLOG_ERR("fail to place %s on %s [%m]", name.c_str(), o.volume.c_str());
        return false;
    }
    // What another user put at the name since it was set aside came back in the exchange.
    if (updtvol::Present(o.stage.Get(), name) && !updtvol::RemoveTree(o.stage.Get(), name))
        return false;
    return true;
}

// An entry of the run's, in the stage or placed: back into the patch directory when it came
// from there and its name is free there, else removed.
bool GiveBack(int dirFd, const updtvol::Placed &entry, int patchFd)
{
    if (entry.source && patchFd >= 0 && !updtvol::Present(patchFd, entry.source)) {
        if (renameat(dirFd, entry.name, patchFd, entry.source) == 0)
            return fsync(patchFd) == 0 && fsync(dirFd) == 0;
        if (errno != EXDEV) {
            VLOG_ERR("fail to give %s back to the patch directory [%m]", entry.source);
            return false;
        }
    }
    return updtvol::RemoveTree(dirFd, entry.name) && fsync(dirFd) == 0;
}

// What stood at the names before the run placed its own goes back there.
bool RestoreAside(Opened &o)
{
    UniqueFd aside(vlib::WalkOpenAt(o.stage.Get(), updtvol::kAside, O_RDONLY | O_DIRECTORY, 0,
                                    vlib::kWalkOurs));
    if (!aside.Ok())
        return errno == ENOENT;
    bool ok = true;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const char *name = updtvol::kPlaced[i].name;
        if (!updtvol::Present(aside.Get(), name))
            continue;
        ok = updtvol::PlaceEntry(aside.Get(), o.vol.Get(), name) &&
             (!updtvol::Present(aside.Get(), name) || updtvol::RemoveTree(aside.Get(), name)) && ok;
    }
    if (!ok)
        VLOG_ERR("fail to put back what stood on %s before the update [%m]", o.volume.c_str());
    return ok;
}

}  // namespace

int UPDTPlaceStaged(const char *szVolume, const char *szStage)
{
    Opened o;
    if (!OpenStage(o, szVolume, szStage)) {
        VLOG_ERR("the folder %s of the update on %s is gone [%m]", szStage ? szStage : "",
                 szVolume ? szVolume : "");
        return -1;
    }
    std::vector<std::string> staged;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        if (updtvol::Present(o.stage.Get(), updtvol::kPlaced[i].name))
            staged.push_back(updtvol::kPlaced[i].name);
    }
    // An undo from here on takes every listed entry that left the stage for one of the run's.
    UniqueFd aside(vlib::WalkMakeDirAt(o.stage.Get(), updtvol::kAside, 0700, vlib::kWalkOurs));
    if (!aside.Ok() || fsync(o.stage.Get()) != 0 ||
        !updtflash::WriteDurable(o.stage.Get(), updtvol::kPlacing, JoinLines(staged))) {
        VLOG_ERR("fail to prepare the placement in %s/%s [%m]", o.volume.c_str(), szStage);
        return -1;
    }
    for (const std::string &name : staged) {
        if (!PlaceOne(o, aside.Get(), name))
            return -1;
    }
    return 0;
}

int UPDTUndoPlacement(const char *szVolume, const char *szStage, const char *szPatchDir)
{
    Opened o;
    if (!OpenStage(o, szVolume, szStage))
        return errno == ENOENT ? 0 : -1;
    UniqueFd patch(updtvol::OpenPatchDir(szPatchDir));
    std::vector<std::string> placing = ReadList(o.stage.Get(), updtvol::kPlacing);
    bool ok = true;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const updtvol::Placed &entry = updtvol::kPlaced[i];
        if (updtvol::Present(o.stage.Get(), entry.name))
            ok = GiveBack(o.stage.Get(), entry, patch.Get()) && ok;
        else if (Listed(placing, entry.name) && updtvol::Present(o.vol.Get(), entry.name))
            ok = GiveBack(o.vol.Get(), entry, patch.Get()) && ok;
    }
    ok = ok && RestoreAside(o);
    if (!ok) {
        VLOG_ERR("fail to undo the relocation in %s/%s", o.volume.c_str(), szStage);
        return -1;
    }
    if (!updtvol::RemoveTree(o.vol.Get(), o.stageName) || fsync(o.vol.Get()) != 0) {
        VLOG_ERR("remove %s/%s fail [%m]", o.volume.c_str(), szStage);
        return -1;
    }
    return 0;
}

int UPDTFinishPlacement(const char *szVolume, const char *szStage, const char *szPatchDir)
{
    Opened o;
    if (!OpenStage(o, szVolume, szStage))
        return errno == ENOENT ? 0 : -1;
    UniqueFd patch(updtvol::OpenPatchDir(szPatchDir));
    bool ok = true;
    for (const std::string &source : ReadList(o.stage.Get(), updtvol::kCopied)) {
        if (patch.Ok() && (source == UPDT_HDA1_ARCHIVE || source == "packages" ||
                           source == "indexdb.tgz"))
            ok = updtvol::RemoveTree(patch.Get(), source) && ok;
    }
    if (patch.Ok())
        fsync(patch.Get());
    ok = updtvol::RemoveTree(o.vol.Get(), o.stageName) && fsync(o.vol.Get()) == 0 && ok;
    if (!ok)
        VLOG_ERR("fail to clear %s/%s after the update [%m]", o.volume.c_str(), szStage);
    return ok ? 0 : -1;
}

int UPDTRemovePlacedArchives(const char *szVolume)
{
    UniqueFd vol(vlib::WalkOpen(szVolume ? szVolume : "", O_RDONLY | O_DIRECTORY));
    if (!vol.Ok())
        return errno == ENOENT ? 0 : -1;
    bool ok = true;
    for (const char *name : {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ, UPDT_VOL_PACKAGES}) {
        if (!updtvol::RemoveTree(vol.Get(), name)) {
            VLOG_ERR("unlink %s/%s fail [%m]", szVolume, name);
            ok = false;
        }
    }
    return ok && fsync(vol.Get()) == 0 ? 0 : -1;
}
