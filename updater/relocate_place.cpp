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
#include "updt/status.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"
#include "volume_int.hpp"

using vlib::UniqueFd;

namespace updtvol {
PlaceCalls gPlaceCalls = {::renameat2};
}  // namespace updtvol

namespace {

struct Opened {
    std::string volume, stageName;
    UniqueFd vol, stage;
};

// The volume a put-back needs and cannot reach: it refuses rather than take an unmounted
// volume for an empty one, and says which volume to mount again.
std::string gUnreachableVolume;

void Unreachable(const std::string &volume)
{
    gUnreachableVolume = vlib::SysPath(volume);
    VLOG_ERR("the volume %s that the update placed the new system on cannot be reached [%m]",
             volume.c_str());
}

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

// A line of the placing list: the entry's name, and the device and inode numbers the staged
// entry had (they stay with it when it is renamed onto the volume).
std::string PlacingLine(int stageFd, const std::string &name)
{
    struct stat st;
    if (fstatat(stageFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return "";
    return name + " " + std::to_string((unsigned long long)st.st_dev) + " " +
           std::to_string((unsigned long long)st.st_ino);
}

// Whether what stands at name below dirFd is the entry the placing list names: of the same
// device and inode (a list of an older run that gave only names: the name).
bool IsListedEntry(const std::vector<std::string> &list, int dirFd, const std::string &name)
{
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const std::string ours = name + " " + std::to_string((unsigned long long)st.st_dev) + " " +
                             std::to_string((unsigned long long)st.st_ino);
    return std::find(list.begin(), list.end(), ours) != list.end() ||
           std::find(list.begin(), list.end(), name) != list.end();
}

// Whether the placement of name began: its line, with or without the numbers.
bool Listed(const std::vector<std::string> &list, const std::string &name)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string &l) {
        return l == name || l.rfind(name + " ", 0) == 0;
    });
}

// The identity of an entry at a placed name, as the list of placed entries keeps it.
std::string PlacedLine(const std::string &name, const struct stat &st)
{
    return name + " " + std::to_string((unsigned long long)st.st_dev) + " " +
           std::to_string((unsigned long long)st.st_ino) + " " +
           std::to_string((long long)st.st_ctim.tv_sec) + "." +
           std::to_string((long long)st.st_ctim.tv_nsec);
}

// What the last update placed on the volume, as it left it (none when the list is missing or
// not the system's).
std::vector<std::string> ReadPlacedList(int volFd)
{
    UniqueFd dir(vlib::WalkOpenAt(volFd, updtvol::kPlacedDir, O_RDONLY | O_DIRECTORY, 0,
                                  vlib::kWalkOurs));
    return dir.Ok() ? ReadList(dir.Get(), updtvol::kPlacedList) : std::vector<std::string>{};
}

// Whether what stands at name below dirFd is an entry the last update placed, unchanged since
// (its state into st).
bool PlacedEarlier(const std::vector<std::string> &placed, int dirFd, const std::string &name,
                   struct stat &st)
{
    return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           std::find(placed.begin(), placed.end(), PlacedLine(name, st)) != placed.end();
}

// The list of what this run placed, for the next update to know its entries by. Only logged
// when it cannot be written: the next update then keeps them as another's.
void RecordPlaced(Opened &o, const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(o.vol.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            text += PlacedLine(name, st) + "\n";
    }
    UniqueFd dir(vlib::WalkMakeDirAt(o.vol.Get(), updtvol::kPlacedDir, 0700, vlib::kWalkOurs));
    if (!dir.Ok() || fsync(o.vol.Get()) != 0 ||
        !updtflash::WriteDurable(dir.Get(), updtvol::kPlacedList, text))
        VLOG_ERR("fail to note what the update placed on %s [%m]", o.volume.c_str());
}

// Renames an entry into a name that must be free: whatever stands there stays (EEXIST).
bool MoveToFree(int fromFd, const std::string &from, int toFd, const std::string &to)
{
    return renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0 &&
           fsync(toFd) == 0 && fsync(fromFd) == 0;
}

// Both names of the system archive stand aside for either form: the next start must find
// one archive, of one version.
std::vector<std::string> AsideNames(const std::string &name)
{
    if (updtvol::IsSystemArchive(name))
        return {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ};
    return {name};
}

// Whether two states are of one entry, as a rename leaves it (its change time moves): the
// number of an entry removed since may be given to another made in its place.
bool SameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The entry set aside at name is noted as an earlier update's when it is the one checked to
// be (pEarlier: its state then) at its name; anything else is kept. Only logged when the note
// cannot be written: the entry is then kept.
void NoteEarlier(Opened &o, int asideFd, const std::string &name, const struct stat *pEarlier)
{
    struct stat st;
    if (!pEarlier || fstatat(asideFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameEntry(st, *pEarlier))
        return;
    std::string text;
    updtvol::ReadSmall(o.stage.Get(), updtvol::kEarlier, text);
    if (!updtflash::WriteDurable(o.stage.Get(), updtvol::kEarlier,
                                 text + PlacingLine(asideFd, name) + "\n"))
        VLOG_ERR("fail to note %s/%s as an earlier update's [%m]", o.volume.c_str(), name.c_str());
}

// What stands at a name goes into the stage's aside folder (the other form of the system
// archive, which the run's entry does not replace); pEarlier: it was checked to be an earlier
// update's entry.
bool SetAside(Opened &o, int fromFd, int asideFd, const std::string &name,
              const struct stat *pEarlier)
{
    if (renameat(fromFd, name.c_str(), asideFd, name.c_str()) == 0 && fsync(asideFd) == 0 &&
        fsync(fromFd) == 0) {
        NoteEarlier(o, asideFd, name, pEarlier);
        return true;
    }
    VLOG_ERR("fail to set %s/%s aside [%m]", o.volume.c_str(), name.c_str());
    return false;
}

// Swaps the entries at name below two folders, synced.
bool Exchange(int aFd, int bFd, const std::string &name)
{
    return updtvol::gPlaceCalls.renameat2(aFd, name.c_str(), bFd, name.c_str(), RENAME_EXCHANGE) == 0 &&
           fsync(bFd) == 0 && fsync(aFd) == 0;
}

// The staged entry takes its name in one step: into the free name, or in exchange with what
// stands there (however recently another user put it there), which then goes aside: to go
// with the run's folder when it is what the last update placed there, to be kept otherwise.
// No moment leaves the name free for another user to fill and so stop the placement.
bool PlaceOne(Opened &o, int asideFd, const std::string &name,
              const std::vector<std::string> &placed)
{
    struct stat st;
    for (const std::string &n : AsideNames(name)) {
        if (n == name || !updtvol::Present(o.vol.Get(), n))
            continue;
        bool earlier = PlacedEarlier(placed, o.vol.Get(), n, st);
        if (!SetAside(o, o.vol.Get(), asideFd, n, earlier ? &st : nullptr))
            return false;
    }
    bool taken = MoveToFree(o.stage.Get(), name, o.vol.Get(), name);
    if (!taken && errno == EEXIST) {
        bool earlier = PlacedEarlier(placed, o.vol.Get(), name, st);
        taken = Exchange(o.stage.Get(), o.vol.Get(), name) &&
                SetAside(o, o.stage.Get(), asideFd, name, earlier ? &st : nullptr);
    }
    if (!taken)
        VLOG_ERR("fail to place %s on %s [%m]", name.c_str(), o.volume.c_str());
    return taken;
}

// An entry of the run's, in the stage or placed: back into the patch directory when it came
// from there and its name is free there, else removed.
bool GiveBack(int dirFd, const updtvol::Placed &entry, int patchFd)
{
    if (entry.source && patchFd >= 0 && !updtvol::Present(patchFd, entry.source)) {
        if (MoveToFree(dirFd, entry.name, patchFd, entry.source))
            return true;
        if (errno != EXDEV && errno != EEXIST) {
            VLOG_ERR("fail to give %s back to the patch directory [%m]", entry.source);
            return false;
        }
    }
    return updtvol::RemoveTree(dirFd, entry.name) && fsync(dirFd) == 0;
}

enum class Took { Ours, Other, Failed };

// Another user's entry that came into the stage goes back onto the volume; when the name is
// held again by then, it stays in the run's folder ("theirs"; kept set) rather than stop the
// undo.
bool ReturnTheirs(Opened &o, const char *szName, bool &kept)
{
    if (MoveToFree(o.stage.Get(), szName, o.vol.Get(), szName))
        return true;
    if (errno != EEXIST)
        return false;
    UniqueFd theirs(vlib::WalkMakeDirAt(o.stage.Get(), updtvol::kTheirs, 0700, vlib::kWalkOurs));
    if (!theirs.Ok() || fsync(o.stage.Get()) != 0 ||
        !MoveToFree(o.stage.Get(), szName, theirs.Get(), szName))
        return false;
    VLOG(LOG_WARNING, "%s/%s is held by another entry: another user's entry of that name is "
                      "kept in %s/%s/%s", o.volume.c_str(), szName, o.volume.c_str(),
         o.stageName.c_str(), updtvol::kTheirs);
    kept = true;
    return true;
}

// A placed entry of the run's on the volume comes back into the stage, so that only what was
// checked there to be it is given back or removed: what another user put at the name since
// goes back onto the volume (Failed when it can go neither there nor aside).
Took TakeBackPlaced(Opened &o, const std::vector<std::string> &placing, const char *szName,
                    bool &kept)
{
    if (!MoveToFree(o.vol.Get(), szName, o.stage.Get(), szName))
        return errno == ENOENT ? Took::Other : Took::Failed;  // gone since: nothing to take
    if (IsListedEntry(placing, o.stage.Get(), szName))
        return Took::Ours;
    VLOG_ERR("%s/%s is not what the update placed there: left as it stands", o.volume.c_str(),
             szName);
    return ReturnTheirs(o, szName, kept) ? Took::Other : Took::Failed;
}

// What stood at the names before the run placed its own goes back there, never over what
// stands there now: that is another user's (the run's own entries are gone by then), and the
// old entry then stays in the run's folder (kept set): a name another user holds never stops
// the put-back.
bool RestoreAside(Opened &o, bool &kept)
{
    UniqueFd aside(vlib::WalkOpenAt(o.stage.Get(), updtvol::kAside, O_RDONLY | O_DIRECTORY, 0,
                                    vlib::kWalkOurs));
    if (!aside.Ok())
        return errno == ENOENT;
    bool ok = true;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const char *name = updtvol::kPlaced[i].name;
        if (!updtvol::Present(aside.Get(), name) || MoveToFree(aside.Get(), name, o.vol.Get(), name))
            continue;
        if (errno == EEXIST) {
            VLOG(LOG_WARNING, "%s/%s is held by another entry: what stood there before the "
                              "update is kept in %s/%s/%s", o.volume.c_str(), name,
                 o.volume.c_str(), o.stageName.c_str(), updtvol::kAside);
            kept = true;
            continue;
        }
        VLOG_ERR("fail to put %s back on %s [%m]", name, o.volume.c_str());
        ok = false;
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
    std::string placing;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const std::string line = PlacingLine(o.stage.Get(), updtvol::kPlaced[i].name);
        if (line.empty())
            continue;
        staged.push_back(updtvol::kPlaced[i].name);
        placing += line + "\n";
    }
    // An undo from here on takes every listed entry that left the stage, where it finds it.
    UniqueFd aside(vlib::WalkMakeDirAt(o.stage.Get(), updtvol::kAside, 0700, vlib::kWalkOurs));
    if (!aside.Ok() || fsync(o.stage.Get()) != 0 ||
        !updtflash::WriteDurable(o.stage.Get(), updtvol::kPlacing, placing)) {
        VLOG_ERR("fail to prepare the placement in %s/%s [%m]", o.volume.c_str(), szStage);
        return -1;
    }
    const std::vector<std::string> placed = ReadPlacedList(o.vol.Get());
    for (const std::string &name : staged) {
        if (!PlaceOne(o, aside.Get(), name, placed))
            return -1;
    }
    RecordPlaced(o, staged);
    return 0;
}

namespace {

// A run's folder that keeps only what stood at names another user holds now (and another
// user's entries that could not go back): everything else in it goes, and its marker keeps it
// from the removal of stale folders.
bool KeepAsideOnly(Opened &o)
{
    bool ok = true;
    for (const char *name : {updtvol::kPlacing, updtvol::kCopied, updtvol::kEarlier})
        ok = updtvol::RemoveTree(o.stage.Get(), name) && ok;
    for (int i = 0; i < updtvol::kPlacedCount; ++i)
        ok = updtvol::RemoveTree(o.stage.Get(), updtvol::kPlaced[i].name) && ok;
    return ok && updtflash::WriteDurable(o.stage.Get(), updtvol::kKept, "") &&
           fsync(o.vol.Get()) == 0;
}

// The run's folder for an undo: 0 when it is open; 1 when it is gone from a mounted volume
// (nothing to undo); -1 when it cannot be opened, or the volume is missing or not mounted
// (an unmounted volume cannot be told from one that holds nothing of the run's).
int OpenForUndo(Opened &o, const char *szVolume, const char *szStage)
{
    if (OpenStage(o, szVolume, szStage))
        return 0;
    if (errno == EINVAL)
        return -1;
    if (o.vol.Ok() && errno != ENOENT)
        return -1;
    if (o.vol.Ok() && updtvol::VolumeMounted(o.volume) == 1)
        return 1;
    Unreachable(o.volume);
    return -1;
}

// Of what the placement set aside, the entries earlier updates placed go; anything else (a
// user's folder or file of such a name) is kept in the run's folder (keeps set) and said.
bool DropEarlierEntries(Opened &o, bool &keeps)
{
    UniqueFd aside(vlib::WalkOpenAt(o.stage.Get(), updtvol::kAside, O_RDONLY | O_DIRECTORY, 0,
                                    vlib::kWalkOurs));
    if (!aside.Ok())
        return errno == ENOENT;
    const std::vector<std::string> earlier = ReadList(o.stage.Get(), updtvol::kEarlier);
    bool ok = true;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const char *name = updtvol::kPlaced[i].name;
        if (!updtvol::Present(aside.Get(), name))
            continue;
        if (IsListedEntry(earlier, aside.Get(), name)) {
            ok = updtvol::RemoveTree(aside.Get(), name) && ok;
            continue;
        }
        keeps = true;
        const std::string text = "What stood at " + o.volume + "/" + name +
                                 " before the update is kept in " + o.volume + "/" +
                                 o.stageName + "/" + updtvol::kAside + "/" + name;
        VLOG(LOG_WARNING, "%s", text.c_str());
        UPDTWriteUpdateLog(text.c_str());
    }
    return ok && fsync(aside.Get()) == 0;
}

}  // namespace

int UPDTUndoPlacement(const char *szVolume, const char *szStage, const char *szPatchDir)
{
    Opened o;
    int opened = OpenForUndo(o, szVolume, szStage);
    if (opened != 0)
        return opened > 0 ? 0 : -1;
    UniqueFd patch(updtvol::OpenPatchDir(szPatchDir));
    std::vector<std::string> placing = ReadList(o.stage.Get(), updtvol::kPlacing);
    bool ok = true, kept = false;
    for (int i = 0; i < updtvol::kPlacedCount; ++i) {
        const updtvol::Placed &entry = updtvol::kPlaced[i];
        bool inStage = updtvol::Present(o.stage.Get(), entry.name);
        // Listed and in the stage but not the listed entry: what stood at the name, exchanged
        // out by a placement cut off before it went aside (the run's own then stands at the
        // name, and they are exchanged back), or another user's, taken in by an undo cut off
        // before it could put it back.
        if (inStage && Listed(placing, entry.name) &&
            !IsListedEntry(placing, o.stage.Get(), entry.name)) {
            if (!IsListedEntry(placing, o.vol.Get(), entry.name)) {
                ok = ReturnTheirs(o, entry.name, kept) && ok;
                continue;
            }
            if (!Exchange(o.stage.Get(), o.vol.Get(), entry.name)) {
                VLOG_ERR("fail to put %s back on %s [%m]", entry.name, o.volume.c_str());
                ok = false;
                continue;
            }
        }
        if (!inStage && Listed(placing, entry.name) &&
            IsListedEntry(placing, o.vol.Get(), entry.name)) {
            Took took = TakeBackPlaced(o, placing, entry.name, kept);
            ok = took != Took::Failed && ok;
            inStage = took == Took::Ours;
        }
        if (inStage)
            ok = GiveBack(o.stage.Get(), entry, patch.Get()) && ok;
    }
    ok = ok && RestoreAside(o, kept);
    if (ok && kept)
        ok = KeepAsideOnly(o);
    if (!ok) {
        VLOG_ERR("fail to undo the relocation in %s/%s", o.volume.c_str(), szStage);
        return -1;
    }
    if (kept)
        return 0;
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
    bool keeps = false;
    ok = DropEarlierEntries(o, keeps) && ok;
    if (keeps)
        ok = KeepAsideOnly(o) && ok;
    else
        ok = updtvol::RemoveTree(o.vol.Get(), o.stageName) && fsync(o.vol.Get()) == 0 && ok;
    if (!ok)
        VLOG_ERR("fail to clear %s/%s after the update [%m]", o.volume.c_str(), szStage);
    return ok ? 0 : -1;
}

int UPDTRemovePlacedArchives(const char *szVolume)
{
    UniqueFd vol(vlib::WalkOpen(szVolume ? szVolume : "", O_RDONLY | O_DIRECTORY));
    if (!vol.Ok() || updtvol::VolumeMounted(szVolume) != 1) {
        Unreachable(szVolume ? szVolume : "");
        return -1;
    }
    bool ok = true;
    for (const char *name : {UPDT_VOL_UPGRADE_TAR, UPDT_VOL_UPGRADE_TGZ, UPDT_VOL_PACKAGES}) {
        if (!updtvol::RemoveTree(vol.Get(), name)) {
            VLOG_ERR("unlink %s/%s fail [%m]", szVolume, name);
            ok = false;
        }
    }
    return ok && fsync(vol.Get()) == 0 ? 0 : -1;
}

const char *UPDTUnreachableVolume(void)
{
    return gUnreachableVolume.empty() ? nullptr : gUnreachableVolume.c_str();
}
