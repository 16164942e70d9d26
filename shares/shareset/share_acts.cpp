// The acts of a share change outside the files it rewrites (a folder renamed, moved or set
// aside, a copy staged, an encrypted store made, mounted, unmounted or to retire, key files
// kept): each is recorded before it is done (SharePlaces::ActMark), so that a change put back
// undoes them, newest first, and a change made finishes them, whichever process comes next.
#include <dirent.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "shareset_int.hpp"
#include "velm/fs.h"
#include "velm/share_encrypt.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::shareset {

namespace {

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(vlib::HostPath(path).c_str(), &st) == 0;
}

/* The entries of a folder of the key folder (host path); false when it cannot be read. */
bool Entries(const std::string &dir, std::vector<std::string> &names)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    while (const struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return true;
}

/* The key file and the backups of each name (host paths), each once. */
std::vector<std::string> KeyFiles(const std::vector<std::string> &names)
{
    std::set<std::string> files;
    for (const std::string &name : names) {
        struct stat st;
        const std::string key = velm::enc::DefaultKeyPath(name.c_str());
        if (lstat(key.c_str(), &st) == 0)
            files.insert(key);
        for (const std::string &backup : velm::enc::BackupsFind(name.c_str()))
            files.insert(backup);
    }
    return {files.begin(), files.end()};
}

void KeysDrop(const std::string &dir)
{
    std::vector<std::string> held;
    if (!Entries(dir, held))
        return;
    for (const std::string &name : held)
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

/* Key files moved into a work folder go back into the key folder. */
int KeysMovedBack(const std::string &dir)
{
    std::vector<std::string> held;
    if (!Entries(dir, held))
        return errno == ENOENT ? 0 : -1;
    int rc = 0;
    for (const std::string &name : held) {
        if (rename((dir + "/" + name).c_str(), (velm::enc::KeyDir() + "/" + name).c_str()) != 0) {
            VLOG_ERR("Failed to put the key %s back from %s, errno=%d/%m", name.c_str(), dir.c_str(), errno);
            rc = -1;
        }
    }
    if (rc == 0 && (rmdir(dir.c_str()) != 0 || !velm::enc::FolderSynced(velm::enc::KeyDir())))
        rc = -1;
    return rc;
}

/* The names' key files as the copies in a work folder hold them: the files the change made
 * go, the copies are copied back, and only then does the folder go (renamed first, so that
 * an undo cut off on the way starts again from every copy). */
/* The file the wrapping tool writes before it renames it over a key file ("KEY-XXXXXX"),
 * left in the key folder when the tool was cut off. */
bool WrapTemp(const std::string &entry, const std::vector<std::string> &names)
{
    auto alnum = [](char c) { return isalnum((unsigned char)c) != 0; };
    for (const std::string &name : names)
        if (entry.size() == name.size() + 7 && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '-' &&
            std::all_of(entry.begin() + (long)name.size() + 1, entry.end(), alnum))
            return true;
    return false;
}

int KeysCopiedBack(const std::string &dir, const std::vector<std::string> &names)
{
    std::vector<std::string> held, present;
    if (!Entries(dir, held))
        return errno == ENOENT ? 0 : -1;
    const std::set<std::string> kept(held.begin(), held.end());
    std::vector<std::string> made = KeyFiles(names);
    if (Entries(velm::enc::KeyDir(), present))
        for (const std::string &entry : present)
            if (WrapTemp(entry, names))
                made.push_back(velm::enc::KeyDir() + "/" + entry);
    for (const std::string &file : made)
        if (!kept.count(file.substr(file.rfind('/') + 1)) && unlink(file.c_str()) != 0 && errno != ENOENT)
            return -1;
    for (const std::string &name : held) {
        const std::string key = velm::enc::KeyDir() + "/" + name;
        if (!velm::enc::CopyFile(dir + "/" + name, key) || !velm::enc::OnDisk(key)) {
            VLOG_ERR("Failed to put the key %s back from %s", name.c_str(), dir.c_str());
            return -1;
        }
    }
    const std::string done = dir + "-done";
    if (rename(dir.c_str(), done.c_str()) != 0 || !velm::enc::FolderSynced(velm::enc::KeyDir()))
        return -1;
    KeysDrop(done);
    return 0;
}

/* An encrypted share's store unmounted from its path (the record given, never saved) when
 * the mount table lists a mount there; the empty mount point goes. A folder that holds data
 * stays: a cut-off may have put the share's own folder back at the path. */
void StoreUnmount(const std::string &name, const std::string &path)
{
    int mounted = VELMFSHasMountPoint(path.c_str());
    if (mounted != 0) {
        VELMSHARE t = {};
        t.szName = const_cast<char *>(name.c_str());
        t.szPath = const_cast<char *>(path.c_str());
        t.status = VELM_SHARE_ENC_MOUNTED;
        RecordHolder rec;
        rec.p = VELMShareAlloc(&t);
        auto *pCtx = static_cast<PVELMSHAREENC>(calloc(1, sizeof(VELMSHAREENC)));
        if (rec.p && pCtx) {
            snprintf(pCtx->szName, sizeof(pCtx->szName), "%s", name.c_str());
            pCtx->pShare = rec.p;
            if (VELMShareEncryptionAction(VELM_ENC_LOCK, pCtx) != 0)
                VLOG_ERR("Cannot unmount the store of share %s at %s [0x%04X]", name.c_str(), path.c_str(),
                         VLIBCErrGet());
        }
        free(pCtx);
        return;
    }
    FolderRmdir(vlib::HostPath(path));
}

/* A share put back as unlocked whose store the change had unmounted: recorded as locked,
 * the state it is in. */
void MarkLocked(const std::string &name)
{
    PVELMSHAREDB pDb = VELMShareDBOpenDefault();
    RecordHolder rec;
    if (pDb && VELMShareDBGet(pDb, name.c_str(), &rec.p) == 0 && (rec.p->status & VELM_SHARE_STATUS_ENCRYPTED)) {
        rec.p->status |= VELM_SHARE_ENC_LOCKED;
        if (VELMShareDBSet(pDb, name.c_str(), rec.p) != 0 || VELMShareDBDump(pDb) != 0)
            VLOG_ERR("Cannot record share %s as locked [0x%04X]", name.c_str(), VLIBCErrGet());
    }
    if (pDb)
        VELMShareDBClose(pDb);
}

/* A folder moved (rename: renamed on its volume; else through the destination's "@tmp")
 * goes back to src. */
int MoveBack(bool renamed, const std::string &src, const std::string &dst)
{
    if (Exists(src)) {
        if (!renamed && VELMShareMove(src.c_str(), dst.c_str(), VELM_SHARE_MOVE_DROP_TMP, nullptr) != 0)
            VLOG_ERR("The copy of %s for %s stays in its @tmp", src.c_str(), dst.c_str());
        /* A move puts its copy only where no data stood: the copy goes, or the change put
         * back could never be made again. */
        char szAside[kPathMax + 1];
        if (!renamed && Exists(dst) && VELMShareMove2Tmp(dst.c_str(), szAside, sizeof(szAside)) == 0) {
            VLOG_ERR("A change of share data cut off: the copy at %s goes, the data is whole at %s", dst.c_str(),
                     src.c_str());
            SHAREIRemoveDir(szAside, VELM_SHARE_RMDIR_REMOVE);
        }
        if (Exists(dst))
            VLOG_ERR("A change of share data cut off: %s stays beside %s", dst.c_str(), src.c_str());
        return 0;
    }
    if (!Exists(dst))
        return 0;
    int rc = renamed ? FolderRename(dst, src) : VELMShareMove(dst.c_str(), src.c_str(), VELM_SHARE_MOVE_ALL, nullptr);
    if (rc != 0) {
        VLOG_ERR("Cannot put the data of a share cut off back from %s to %s [0x%04X %m]", dst.c_str(), src.c_str(),
                 VLIBCErrGet());
        return -1;
    }
    VLOG_ERR("A change of share data cut off: the data is back at %s", src.c_str());
    return 0;
}

/* A staged copy put in place goes from there (the data is whole elsewhere), and so does an
 * empty folder a cut-off left at the place. */
int PlacedDrop(const std::string &path)
{
    const std::string host = vlib::HostPath(path);
    if (!IsFolder(host) || FolderRmdir(host) == 0)
        return 0;
    char szAside[kPathMax + 1];
    if (VELMShareMove2Tmp(path.c_str(), szAside, sizeof(szAside)) != 0) {
        VLOG_ERR("Cannot set the copy at %s aside [0x%04X]", path.c_str(), VLIBCErrGet());
        return -1;
    }
    VLOG_ERR("A change of share data cut off: the copy put at %s goes", path.c_str());
    return SHAREIRemoveDir(szAside, VELM_SHARE_RMDIR_REMOVE) < 0 ? -1 : 0;
}

bool Is(const std::vector<std::string> &act, const char *szKind, size_t fields)
{
    return act.size() >= fields && act[0] == szKind;
}

}  // namespace

bool ActKnown(const std::vector<std::string> &act)
{
    return Is(act, "rename", 3) || Is(act, "move", 3) || Is(act, "staged", 2) || Is(act, "placed", 2) ||
           Is(act, "aside", 3) || Is(act, "made", 2) || Is(act, "mounted", 3) || Is(act, "locked", 3) ||
           Is(act, "keys", 3) || Is(act, "keys-aside", 2) || Is(act, "retire", 3);
}

int ActUndo(const std::vector<std::string> &act, bool recovering)
{
    if (Is(act, "rename", 3) || Is(act, "move", 3))
        return MoveBack(act[0] == "rename", act[1], act[2]);
    if (Is(act, "staged", 2))
        return SHAREIRemoveDir(act[1].c_str(), VELM_SHARE_RMDIR_REMOVE) < 0 ? -1 : 0;
    if (Is(act, "placed", 2))
        return PlacedDrop(act[1]);
    if (Is(act, "aside", 3)) {
        if (!Exists(act[2]))
            return 0;
        FolderRmdir(vlib::HostPath(act[1]));
        if (FolderRename(act[2], act[1]) != 0) {
            VLOG_ERR("Failed to put %s back from %s, errno=%d/%m", act[1].c_str(), act[2].c_str(), errno);
            return -1;
        }
        return 0;
    }
    if (Is(act, "made", 2))
        return Exists(act[1]) && SHAREIRemoveDir(act[1].c_str(), VELM_SHARE_RMDIR_REMOVE) < 0 ? -1 : 0;
    if (Is(act, "mounted", 3)) {
        StoreUnmount(act[1], act[2]);
        return 0;
    }
    if (Is(act, "locked", 3)) {
        /* The process that locked the share puts its own record back as locked. */
        if (recovering) {
            StoreUnmount(act[1], act[2]);
            MarkLocked(act[1]);
        }
        return 0;
    }
    if (Is(act, "keys", 3))
        return KeysCopiedBack(act[1], {act.begin() + 2, act.end()});
    if (Is(act, "keys-aside", 2))
        return KeysMovedBack(act[1]);
    if (Is(act, "retire", 3))
        return 0;
    VLIB_ERR(VLIB_ERR_MALFORMED);
    return -1;
}

void ActSettle(const std::vector<std::string> &act)
{
    if (Is(act, "aside", 3) && Exists(act[2]) && SHAREIRemoveDir(act[2].c_str(), VELM_SHARE_RMDIR_REMOVE) < 0)
        VLOG_ERR("Failed to remove %s, errno=%d/%m", act[2].c_str(), errno);
    if (Is(act, "keys", 3) || Is(act, "keys-aside", 2))
        KeysDrop(act[1]);
    if (Is(act, "retire", 3)) {
        if (Exists(act[2]) && SHAREIRemoveDir(act[2].c_str(), VELM_SHARE_RMDIR_REMOVE) < 0)
            VLOG_ERR("Failed to remove the retired store %s", act[2].c_str());
        for (const std::string &file : KeyFiles({act[1]}))
            unlink(file.c_str());
    }
}

bool KeysKeep(const std::vector<std::string> &names, std::string &dir)
{
    if (!velm::enc::KeyDirMake() || !velm::enc::WorkDirMake("change", dir))
        return false;
    for (const std::string &file : KeyFiles(names)) {
        const std::string copy = dir + file.substr(file.rfind('/'));
        if (!velm::enc::CopyFile(file, copy) || !velm::enc::OnDisk(copy))
            return false;
    }
    return velm::enc::FolderSynced(dir);
}

}  // namespace velm::shareset
